/*
 * Compiles to one of two shapes, depending on whether QUORREL_HAVE_ANCIENT is defined, so callers
 * link either way and ask Available() before counting on Unpack. Both shapes report a failure as
 * an empty optional with a text in *error.
 */
#include "AncientReader.h"

#ifdef QUORREL_HAVE_ANCIENT
#include <ancient/ancient.hpp>
#endif

namespace ancientreader {

#ifdef QUORREL_HAVE_ANCIENT

bool Available() { return true; }

std::optional<std::vector<uint8_t>> Unpack(const std::vector<uint8_t>& file, std::string* error)
{
    try {
        ancient::Decompressor decompressor(file, true, true);
        return decompressor.decompress(true);
    } catch (const ancient::InvalidFormatError&) {
        *error = "libancient: invalid format";
    } catch (const ancient::VerificationError&) {
        *error = "libancient: verification failed";
    } catch (const ancient::DecompressionError&) {
        *error = "libancient: decompression failed";
    } catch (const std::exception& e) {
        *error = std::string("libancient: ") + e.what();
    }
    // Reached from each handler once *error is set; on success *error stays untouched.
    return std::nullopt;
}

#else

bool Available() { return false; }

std::optional<std::vector<uint8_t>> Unpack(const std::vector<uint8_t>&, std::string* error)
{
    *error = "built without libancient";
    return std::nullopt;
}

#endif

}  // namespace ancientreader
