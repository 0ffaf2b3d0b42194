#pragma once

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// The .mp3 files of a folder sorted by name, the order kavrena-cli takes them in.
inline std::vector<std::filesystem::path> Mp3FilesOf(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension == ".mp3" && entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A floor's whole program: `process` on every file of the folder named on the command line.
template <typename Process>
int RunOverFolder(int argc, char** argv, const char* name, Process process) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", name);
        return 2;
    }
    int failed = 0;
    for (const auto& path : Mp3FilesOf(argv[1])) {
        if (!process(path)) {
            std::perror(path.c_str());
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
