// Walking a long history and letting go of it gives the memory back: the resident set comes back down. Judged
// in the optimised build only; the sanitizers' allocator keeps freed memory in quarantine.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "StoreTestModel.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLIMSET_ASAN 1
#endif
#endif
#ifndef PLIMSET_ASAN
#define PLIMSET_ASAN 0
#endif

namespace {

using MemoryReleaseTest = storetest::StoreFixture;

long residentBytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

TEST_F(MemoryReleaseTest, ReleasingAfterAWalkBringsTheResidentSetBackDown) {
    // 40,000 posts of 400 bytes of title: tens of megabytes once walked.
    writeAuthors(200, 200, 400);
    run([&](store::Context& c) {
        auto authors = authorsByBirth();
        malloc_trim(0);
        const long base = residentBytes();
        std::size_t walked = 0;
        for (auto& a : authors) {
            for (store::Object* p : a->toMany("posts")) walked += p->value("title").text()->size() > 0 ? 1 : 0;
        }
        ASSERT_EQ(walked, 40'000u);
        const long walkedRss = residentBytes();
        EXPECT_EQ(c.releaseUnusedObjects(), 40'000u);
        EXPECT_EQ(c.registeredCount(), 200u);
        const long releasedRss = residentBytes();
        const long grown = walkedRss - base;
        const long left = releasedRss - base;
#if defined(__SANITIZE_ADDRESS__) || PLIMSET_ASAN
        (void)grown;
        (void)left;
        GTEST_SKIP() << "the sanitizer's allocator keeps freed memory in quarantine";
#else
        ASSERT_GT(grown, 16L << 20) << "the walk should have cost tens of megabytes";
        // At most a quarter of the walk's memory, and at most 8 MB, stays resident.
        EXPECT_LT(left, grown / 4);
        EXPECT_LT(left, 8L << 20);
#endif
    });
}

}  // namespace
