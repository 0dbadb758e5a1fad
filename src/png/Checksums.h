// The two checksums a PNG file needs: CRC-32 over each chunk and Adler-32
// over the data of the zlib stream.
#pragma once

#include <cstddef>
#include <cstdint>

// The standard CRC-32 (reflected polynomial 0xEDB88320). Pass the CRC of the
// preceding bytes as `previous` to continue it over more data.
uint32_t Crc32(const uint8_t* data, size_t length, uint32_t previous = 0);

// Adler-32 (s2 << 16 | s1). Pass the checksum of the preceding bytes as
// `previous` to continue it over more data; 1 starts it.
uint32_t Adler32(const uint8_t* data, size_t length, uint32_t previous = 1);
