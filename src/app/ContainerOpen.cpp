/*
 * Finds the container behind a name and opens its members as pictures from bytes in memory.
 * FindContainer yields the listing that the other functions take, and both opening and class
 * detection read a member through ReadContainerMember, whose message is passed on when there are
 * no bytes.
 */
#include "app/ContainerOpen.h"

#include <algorithm>
#include <system_error>

#include "core/ImgClasses.h"

bool FindContainer(const std::filesystem::path& name, ContainerTarget* target, const ContainerLimits& limits)
{
    std::error_code ec;
    std::filesystem::path file = name;
    std::string member;
    // An existing file wins over a split of its name; only a name that does not exist is divided
    // into container and inner path.
    if (!std::filesystem::exists(name, ec) && !SplitContainerPath(name, &file, &member))
        return false;
    ContainerListing listing = ListContainer(file, limits);
    if (!listing.isContainer)
        return false;
    // The target is written only on success, so a false result leaves it as it was.
    target->listing = std::move(listing);
    target->file = file;
    target->member = member;
    return true;
}

OpenResult OpenContainerMember(const ContainerListing& listing, const std::string& member, OpenedPicture& picture,
                               uint64_t maxPixels, const char* tooLargeFormat)
{
    MemberBytes bytes = ReadContainerMember(listing, member);
    if (!bytes.bytes)
        return {OpenStatus::Failed, bytes.error};
    return OpenPictureBytes(bytes.name, std::move(bytes.bytes), picture, maxPixels, tooLargeFormat);
}

long OpenFirstPicture(const ContainerListing& listing, long start, int step, OpenedPicture& picture,
                      uint64_t maxPixels, const char* tooLargeFormat)
{
    const long n = long(listing.members.size());
    if (n == 0 || step == 0)
        return -1;
    for (long tried = 0, index = start; tried < n; ++tried, index += step) {
        // The second remainder keeps the index in range when stepping backwards: with n = 5, index
        // -1 becomes 4.
        const long at = ((index % n) + n) % n;
        if (!listing.members[size_t(at)].error.empty())
            continue;
        if (OpenContainerMember(listing, listing.members[size_t(at)].path, picture, maxPixels, tooLargeFormat)
                .status == OpenStatus::Ok)
            return at;
    }
    // A failed attempt may have left an image behind, so it is dropped before reporting that
    // nothing opened.
    picture.image.reset();
    return -1;
}

std::string NoPictureText(const ContainerListing& listing)
{
    return "No picture found in " + std::filesystem::path(listing.name).filename().string();
}

std::string DetectMemberClass(const ContainerListing& listing, const std::string& member, std::string* error)
{
    error->clear();
    MemberBytes bytes = ReadContainerMember(listing, member);
    if (!bytes.bytes) {
        *error = bytes.error;
        return {};
    }
    ImgDesc desc;
    desc.fileName = bytes.name;
    desc.memory = std::move(bytes.bytes);
    const std::unique_ptr<Img> image = ChooseImgClass(&desc, error);
    const char* code = nullptr;
    if (image)
        image->GetTypeInfo(nullptr, &code, nullptr);
    // The "?" keeps a class without a code distinct from no class at all, which
    // MemberLooksLikePicture recognises by the empty string.
    return image ? (code ? code : "?") : "";
}

bool MemberLooksLikePicture(const ContainerListing& listing, const std::string& member)
{
    std::string error;
    return !DetectMemberClass(listing, member, &error).empty() || !error.empty();
}
