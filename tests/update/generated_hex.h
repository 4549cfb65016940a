// Intel HEX texts made on the fly, for sizes too large for fixture files.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

// One record with its checksum, ending in a line feed.
inline std::string HexRecord(unsigned address, unsigned type, const std::string &dataHex)
{
    unsigned sum = static_cast<unsigned>(dataHex.size() / 2) + (address >> 8) + (address & 0xFF) + type;
    for (size_t i = 0; i < dataHex.size(); i += 2)
        sum += static_cast<unsigned>(std::stoul(dataHex.substr(i, 2), nullptr, 16));
    char head[10], tail[3];
    std::snprintf(head, sizeof head, ":%02X%04X%02X", static_cast<unsigned>(dataHex.size() / 2), address & 0xFFFF,
                  type);
    std::snprintf(tail, sizeof tail, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return head + dataHex + tail + "\n";
}

// An extended address line, `fullRecords` records of 16 bytes 0xAB, a last
// record of `lastBytes` bytes when nonzero, and the end-of-file record.
inline std::string GeneratedHexFile(size_t fullRecords, size_t lastBytes)
{
    std::string text = HexRecord(0, 4, "0000");
    std::string data;
    for (int i = 0; i < 16; ++i)
        data += "AB";
    for (size_t i = 0; i < fullRecords; ++i)
        text += HexRecord(static_cast<unsigned>(i * 16), 0, data);
    if (lastBytes != 0)
        text += HexRecord(static_cast<unsigned>(fullRecords * 16), 0, data.substr(0, 2 * lastBytes));
    return text + HexRecord(0, 1, "");
}

// Writes `text` to a file of that name in the test's temporary folder.
inline std::string WriteTempFile(const std::string &name, const std::string &text, const std::string &folder)
{
    const std::string path = folder + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}
