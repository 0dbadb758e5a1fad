// A build without libarchive reads disk images only.
#include "containers/ContainerFormats.h"

bool ArchivesSupported() { return false; }

bool HoldsArchiveEntries(const ContainerBytes&) { return false; }

// Fails without touching the member list, which stays as the caller passed it.
Status ListArchive(const ContainerBytes&, bool, const std::string&, const ContainerLimits&, std::vector<FoundMember>*)
{
    return Status::Failure("This build of Quorrel reads no archives");
}

// The output pointer is not written either, so callers must go by the Status.
Status ReadArchiveEntry(const ContainerBytes&, bool, long, const ContainerLimits&, ContainerBytes*)
{
    return Status::Failure("This build of Quorrel reads no archives");
}
