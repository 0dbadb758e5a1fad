// Inputs that are disk images or archives: each inner picture becomes one
// item of the batch, and --list shows what a container holds.
#include <cstdio>
#include <filesystem>

#include "app/ContainerOpen.h"
#include "cli/Convert.h"
#include "core/ImgClasses.h"
#include "depack/Depack.h"

namespace fs = std::filesystem;

namespace {

std::string Line(const std::string& name, const std::string& message)
{
    return ForTerminal(name) + ": " + ForTerminal(message) + ".\n";
}

// --unpack takes the members a packer's header is found in; the other modes
// the members a picture class takes.
bool Wanted(const ConvertOptions& options, const ContainerListing& listing, const ContainerMember& member)
{
    if (options.mode != ConvertMode::Unpack)
        return MemberLooksLikePicture(listing, member.path);
    const MemberBytes bytes = ReadContainerMember(listing, member.path);
    if (!bytes.bytes)
        return true;  // its failure is reported
    const std::vector<uint8_t>& data = *bytes.bytes;
    return data.size() > 16 && StatedUnpackedSize(data.data(), data.data() + data.size() - 4, data.size()) != 0;
}

}  // namespace

std::vector<ConvertItem> ExpandInput(const ConvertOptions& options, const std::string& input)
{
    ContainerTarget target;
    if (!FindContainer(input, &target, ContainerLimitsFor(options)))
        return {ConvertItem{input, nullptr, {}}};
    auto listing = std::make_shared<const ContainerListing>(std::move(target.listing));
    const std::string container = target.file.string();
    auto item = [&](const std::string& member, const std::string& error) {
        auto inner = std::make_shared<InnerPicture>(InnerPicture{listing, member, container});
        return ConvertItem{container + "/" + member, std::move(inner), error};
    };
    if (!listing->error.empty())
        return {ConvertItem{input, nullptr, listing->error}};
    std::vector<ConvertItem> items;
    for (const ContainerMember& m : listing->members) {
        if (!target.member.empty() && m.path != target.member)
            continue;
        // A member that cannot be read is reported; one that is no picture
        // (a program, a text) is passed over, as in a folder.
        if (!m.error.empty())
            items.push_back(item(m.path, m.error));
        else if (!target.member.empty() || Wanted(options, *listing, m))
            items.push_back(item(m.path, {}));
    }
    if (items.empty())
        items.push_back(ConvertItem{input, nullptr,
                                    !target.member.empty() ? "No member " + target.member + " in " + container
                                    : options.mode == ConvertMode::Unpack
                                        ? "No packed file found in " + fs::path(container).filename().string()
                                        : NoPictureText(*listing)});
    return items;
}

JobResult ListContainers(const ConvertOptions& options)
{
    JobResult result{true, {}, {}};
    for (const std::string& input : options.inputs) {
        ContainerTarget target;
        if (!FindContainer(input, &target, ContainerLimitsFor(options)) || !target.member.empty()) {
            result.ok = false;
            result.err += Line(input, "Not a disk image or archive");
            continue;
        }
        const ContainerListing& listing = target.listing;
        if (!listing.error.empty()) {
            result.ok = false;
            result.err += Line(input, listing.error);
            continue;
        }
        result.out += ForTerminal(input) + " (" + listing.kind + ", " + std::to_string(listing.members.size()) +
                      (listing.members.size() == 1 ? " member)\n" : " members)\n");
        for (const ContainerMember& m : listing.members) {
            std::string what;
            if (!m.error.empty()) {
                what = "error: " + m.error;
            } else {
                // The class that takes it, as the open chooses it (the
                // picture is not decoded).
                std::string error;
                const std::string code = DetectMemberClass(listing, m.path, &error);
                what = !code.empty() ? "Img" + code : error.empty() ? "-" : "error: " + error;
            }
            char size[32];
            std::snprintf(size, sizeof size, "%10llu", static_cast<unsigned long long>(m.size));
            result.out += std::string(size) + "  " + ForTerminal(m.path) + "  " + ForTerminal(what) + "\n";
        }
    }
    return result;
}
