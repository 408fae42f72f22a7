// Out of memory: every allocation of a few real loads fails in turn; each load must report -12,
// leave a destroyable document and leak nothing (the leak checker runs at exit natively).
#include "IniTestSupport.h"
#include "ini/IniAlloc.h"
#include "ini/IniParser.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {
using initest::TempPath;

class IniOutOfMemoryTest : public ::testing::Test {
  protected:
    void TearDown() override { IniAllocFailAt(0); }

    // Runs action with no failure to count its allocations, then once per allocation with
    // that one failing; check sees the action's result and the failing allocation's number.
    template <typename Action, typename Check> static void Sweep(Action action, Check check) {
        IniAllocFailAt(0);
        action();
        const int64_t total = IniAllocCount();
        ASSERT_GT(total, 0);
        for (int64_t n = 1; n <= total; ++n) {
            IniAllocFailAt(n);
            check(action(), n);
            IniAllocFailAt(0);
        }
    }
};

TEST_F(IniOutOfMemoryTest, IniLoadFile_everyFailedAllocationGives12AndLeavesDestroyableDocument) {
    const std::string longValue(3000, 'x');
    const std::string files[] = {
        "[A]\nk=v\nk=w\n[B]\nx=1\n[a]\ny=2\n",
        "[S]\nMsg Line1=ab\nMsg Line2=cd\nMsg Line3=ef\nT Line1=1\n[U]\nV Line1=2\nV Line2=3\n",
        "[S]\nlong=" + longValue + "\nafter=1\n" + longValue + "\n",
        // Past the room a parsed section has for its keys, and past the length that gets an
        // index: its list moves out of the section's block, then the index is made.
        "[s]\nk1=1\nk2=2\nk3=3\nk4=4\nk5=5\nk6=6\nk7=7\nk8=8\nk9=9\nK2=two\n[T]\nz=0\n",
    };
    // The whole document, and the loads that keep one section (present, repeated or absent).
    const char* const onlySections[] = {nullptr, "a", " s "};
    std::vector<std::pair<std::string, const char*>> loads;
    for (const std::string& bytes : files) {
        for (const char* only : onlySections) {
            loads.emplace_back(bytes, only);
        }
    }
    for (const auto& [bytes, only] : loads) {
        TempPath path(bytes);
        const auto load = [only = only](IniFile* doc, const char* file) {
            return only == nullptr ? IniLoadFile(doc, file) : IniLoadFileSection(doc, file, only);
        };
        std::string clean;
        {
            IniFile* doc = IniCreate();
            ASSERT_EQ(load(doc, path.c_str()), 0);
            clean = initest::Dump(doc);
            IniDestroy(doc);
        }
        Sweep(
            [&] {
                IniFile* doc = IniCreate();
                if (doc == nullptr) {
                    return std::string("no document");
                }
                const int32_t result = load(doc, path.c_str());
                // The partial document must still be walkable and destroyable.
                const std::string dump = initest::Dump(doc);
                IniDestroy(doc);
                return result == 0 ? dump : "result " + std::to_string(result);
            },
            [&](const std::string& outcome, int64_t n) {
                if (n <= 3) { // the record, its list handle and the list's storage
                    EXPECT_EQ(outcome, "no document") << "allocation " << n;
                } else {
                    EXPECT_EQ(outcome, "result -12") << "allocation " << n;
                }
            });
        IniAllocFailAt(0);
        IniFile* doc = IniCreate();
        EXPECT_EQ(load(doc, path.c_str()), 0);
        EXPECT_EQ(initest::Dump(doc), clean) << "the hook is off again";
        IniDestroy(doc);
    }
}

TEST_F(IniOutOfMemoryTest, Constructors_returnNullAtEveryFailedAllocation) {
    initest::MemoryStream stream;
    const std::function<bool()> constructors[] = {
        [] {
            ItemList* list = ListCreate(8);
            ListDestroy(list);
            return list != nullptr;
        },
        [&] {
            LineReader* reader = LineReaderCreate(initest::MemoryStream::Read, &stream);
            LineReaderDestroy(reader);
            return reader != nullptr;
        },
        [] {
            IniSection* section = IniSectionCreate(" name ");
            IniFreeSection(section);
            return section != nullptr;
        },
        [] {
            IniKey* key = IniKeyCreate(" name ", " \"v\" ");
            IniFreeKey(key);
            return key != nullptr;
        },
        [] {
            char* copy = IniDupTrimmed("  x  ");
            IniFree(copy);
            return copy != nullptr;
        },
    };
    for (const auto& construct : constructors) {
        Sweep(construct, [](bool made, int64_t n) { EXPECT_FALSE(made) << "allocation " << n; });
    }
}

TEST_F(IniOutOfMemoryTest, AllocationHooks_countAndFailOnlyTheCallingThreadsAllocations) {
    TempPath path("[S]\nk=v\n");
    IniAllocFailAt(1); // this thread's next allocation fails
    int32_t otherResult = 1;
    int64_t otherCount = -1;
    std::thread other([&] {
        IniFile* doc = IniCreate();
        otherResult = doc == nullptr ? 1 : IniLoadFile(doc, path.c_str());
        IniDestroy(doc);
        otherCount = IniAllocCount();
    });
    other.join();
    EXPECT_EQ(otherResult, 0) << "another thread's reading is not failed by this thread's hook";
    EXPECT_GT(otherCount, 3) << "that thread counts its own allocations";
    EXPECT_EQ(IniAllocCount(), 0) << "and none of them are counted here";
    EXPECT_EQ(IniCreate(), nullptr) << "the failure stays armed for this thread";
}

} // namespace
