/*
 * Reads this process's mount table whole; an unreadable file yields empty text to parse.
 */
#include <fstream>
#include <sstream>

#include "platform/Volumes.h"

namespace kavrena {

std::vector<Mount> MountedVolumes() {
    std::ifstream file("/proc/self/mountinfo");
    std::ostringstream text;
    text << file.rdbuf();
    return ParseMountTable(text.str());
}

}  // namespace kavrena
