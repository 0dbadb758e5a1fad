// Pictures inside disk images and archives: the one way the viewer, the
// converter and the thumbnailer open them, through the container layer.
#pragma once

#include <filesystem>
#include <string>

#include "app/OpenFlow.h"
#include "containers/Containers.h"

// What a name given by the user leads to.
struct ContainerTarget {
    ContainerListing listing;       // isContainer false: a plain file (or nothing)
    std::filesystem::path file;     // the container file
    std::string member;             // the inner path asked for; empty for the whole container
};

// A container file, or a name inside one ("DISK.MSA/PICS/TREE.PI1") when no
// file of that name exists. False for anything else (a plain file, a name
// that leads nowhere): the caller opens it as a file.
bool FindContainer(const std::filesystem::path& name, ContainerTarget* target, const ContainerLimits& limits = {});

// Opens one member as a picture named "<container>/<member>".
OpenResult OpenContainerMember(const ContainerListing& listing, const std::string& member, OpenedPicture& picture,
                               uint64_t maxPixels = 0, const char* tooLargeFormat = nullptr);

// The first member from `start` on (going round, `step` at a time) that
// opens as a picture, or -1; `picture` then holds it.
long OpenFirstPicture(const ContainerListing& listing, long start, int step, OpenedPicture& picture,
                      uint64_t maxPixels = 0, const char* tooLargeFormat = nullptr);

// "No picture found in DISK.MSA" (the container's file name, without a full stop).
std::string NoPictureText(const ContainerListing& listing);

// The class code ("PI1") of the class that takes the member, without reading
// it; "" when none does, with the depacker's or the container's message in
// *error when there is one.
std::string DetectMemberClass(const ContainerListing& listing, const std::string& member, std::string* error);

// True when a class takes the member or reading it fails with a message:
// the members the converter counts as pictures.
bool MemberLooksLikePicture(const ContainerListing& listing, const std::string& member);
