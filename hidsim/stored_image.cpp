/*
 * Logs one line for each stored image, with '-' for a version that is not found; a failed file
 * write shows only there, as nothing is returned.
 */
#include "stored_image.h"

#include <sstream>

#include "q7n0_model.h"
#include "whole_file.h"

void StoreImage(const std::vector<uint8_t> &image, const std::filesystem::path &file, SimLog &log)
{
    const auto version = VersionInImage(image);
    std::ostringstream line;
    line << "store size=" << image.size() << " version=";
    if (version)
        line << int(version->major) << '.' << int(version->minor);
    else
        line << '-';
    if (!file.empty())
        line << " file=" << (ReplaceWholeFile(file, image) ? "written" : "failed");
    log.Write(line.str());
}
