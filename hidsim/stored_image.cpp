#include "stored_image.h"

#include <fstream>
#include <sstream>

#include "q7n0_model.h"

void StoreImage(const std::vector<uint8_t> &image, const std::filesystem::path &file, SimLog &log)
{
    const auto version = VersionInImage(image);
    std::ostringstream line;
    line << "store size=" << image.size() << " version=";
    if (version)
        line << int(version->major) << '.' << int(version->minor);
    else
        line << '-';
    if (!file.empty()) {
        std::ofstream out(file, std::ios::out | std::ios::trunc | std::ios::binary);
        out.write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
        out.close();
        line << " file=" << (out ? "written" : "failed");
    }
    log.Write(line.str());
}
