// rtm finds an exported name exactly when the system's loader does: each file is mapped by the
// loader (its code not run, its imports not loaded) and asked with GetProcAddress, also for
// name tables in every kind of wrong order, where a search that scans would find more.
#ifdef _WIN32
#include "SamplePe.h"
#include "UniqueHandle.h"
#include "pe/EngineFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct OrderCase {
    std::string name;
    PeShape shape;
};

std::vector<OrderCase> OrderCases() {
    std::vector<OrderCase> cases;
    for (std::size_t extra : {0u, 1u, 3u, 6u}) {
        for (NameOrder order : {NameOrder::Sorted, NameOrder::VersionFirst, NameOrder::Reversed}) {
            PeShape shape;
            shape.extraNames = extra;
            shape.order = order;
            cases.push_back({"order" + std::to_string(static_cast<int>(order)) + "Extra" +
                                 std::to_string(extra),
                             shape});
        }
    }
    for (unsigned seed = 1; seed <= 24; ++seed) {
        PeShape shape;
        shape.extraNames = 1 + seed % 6;
        shape.order = NameOrder::Shuffled;
        shape.shuffleSeed = seed;
        cases.push_back({"shuffled" + std::to_string(seed), shape});
    }
    return cases;
}

bool LoaderFinds(HMODULE module, const char* name) {
    return GetProcAddress(module, name) != nullptr;
}

TEST(ExportLookup, findsTheNamesTheLoaderFindsInAnyOrderOfTheTable) {
    int disagreements = 0;
    int hidden = 0;
    for (const OrderCase& c : OrderCases()) {
        const std::string path = ::testing::TempDir() + "export_order_" + c.name + ".dll";
        const std::string bytes = BuildPe(c.shape);
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
        std::fclose(out);
        const EngineFileFacts facts = InspectEngineFile(path);
        {
            const unique_hmodule module(
                LoadLibraryExA(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES));
            ASSERT_TRUE(module) << c.name << ": error " << GetLastError();
            const bool version = LoaderFinds(module.get(), "gZBRTVersion");
            const bool enable = LoaderFinds(module.get(), "EnableBackwardCompatibleLoad");
            EXPECT_EQ(facts.exportsVersion, version) << c.name;
            EXPECT_EQ(facts.exportsEnable, enable) << c.name;
            // A name the loader misses is still in the table: said so, and its text still read.
            EXPECT_EQ(facts.versionOutOfOrder, !version) << c.name;
            EXPECT_EQ(facts.version, "19.0") << c.name;
            disagreements += facts.exportsVersion != version || facts.exportsEnable != enable;
            hidden += !version;
        }
        std::remove(path.c_str());
    }
    EXPECT_EQ(disagreements, 0);
    // The cases must include tables whose order hides the version from the loader.
    EXPECT_GT(hidden, 3);
}

} // namespace
#endif
