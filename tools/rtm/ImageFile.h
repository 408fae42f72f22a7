// What rtm reads from a Windows image file on disk, without loading it: whether it is a 64-bit
// executable, and the version string its exported gZBRTVersion variable points to.
#pragma once

#include <optional>
#include <string>

struct ImageFacts {
    bool isX64Image = false;        // a PE image for x86-64
    bool isExecutableImage = false; // linked to run (no unresolved references)
    bool isDll = false;
    // The text gZBRTVersion points to in the file's initialised data; empty when it has none.
    std::optional<std::string> engineVersion;
};

// Reads the headers and the export table of the file; a file that is no PE image gives
// isX64Image false.
ImageFacts ReadImageFacts(const std::string& path);
