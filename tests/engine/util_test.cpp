// Tests of the core utilities: heap sort, growable array, string pool, suffixes, working set
// and the fatal allocation path.
#include "engine/core/util.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "platform/torv.h"
#include "shell/main.h"
#include "tests/support/child_log.h"

namespace {

// The name records where an element started and the key is what gets sorted, so elements with
// equal keys can still be told apart after the sort.
struct Keyed {
    char name;
    int key;
};

// Calls every pair equal, so whatever order comes out is decided by the sort's exchanges alone.
int compare_nothing(const void *, const void *)
{
    return 0;
}

int compare_key(const void *a, const void *b)
{
    // The subtraction gives the right sign for the keys used here, 0 to 5; keys near opposite ends
    // of int would overflow it.
    return ((const Keyed *)a)->key - ((const Keyed *)b)->key;
}

// Turns the sorted order into one string, so a whole permutation is checked by a single
// comparison.
std::string names_of(const std::vector<Keyed> &v)
{
    std::string s;
    for (const Keyed &k : v)
        s += k.name;
    return s;
}

// Heap sort is not stable, and this pins the exact order it leaves. With ABC all equal, no sift
// moves anything: exchanging first and last gives CBA, then exchanging the first two gives BCA.
// With keys 1, 1, 0 the result is "cba", so the equal a and b come out reversed.
TEST(UtilHeapSort, OrderOfEqualElementsFollowsTheSteps)
{
    struct {
        std::vector<Keyed> in;
        int (*compare)(const void *, const void *);
        const char *out;
    } cases[] = {
        {{}, compare_key, ""},
        {{{'A', 5}}, compare_key, "A"},
        {{{'A', 0}, {'B', 0}, {'C', 0}}, compare_nothing, "BCA"},
        {{{'A', 0}, {'B', 0}, {'C', 0}, {'D', 0}}, compare_nothing, "BCDA"},
        {{{'a', 1}, {'b', 1}, {'c', 0}}, compare_key, "cba"},
        {{{'d', 4}, {'c', 3}, {'b', 2}, {'a', 1}}, compare_key, "abcd"},
    };
    for (auto &c : cases) {
        // The sort works in place, so it gets a copy. For the empty row data() may be null, and
        // the call must accept that with a count of 0.
        std::vector<Keyed> v = c.in;
        util_heap_sort(v.data(), (int)v.size(), (int)sizeof(Keyed), c.compare);
        EXPECT_EQ(names_of(v), c.out);
    }
}

TEST(UtilHeapSort, SortsRecordsOfOddSizeLikeStdSort)
{
    // 7-byte records: the byte-by-byte exchange must move whole records.
    struct Rec {
        unsigned char key[2];
        unsigned char payload[5];
    };
    // Members of type unsigned char need no padding, so 2 + 5 bytes stay 7 and the records fall
    // across word boundaries in the array.
    static_assert(sizeof(Rec) == 7, "odd record size");
    // It captures nothing, so it converts to the plain function pointer the sort takes and also
    // serves std::stable_sort below. The key is read high byte first: {1, 2} is 258.
    auto compare = [](const void *a, const void *b) -> int {
        const Rec *x = (const Rec *)a, *y = (const Rec *)b;
        return (x->key[0] * 256 + x->key[1]) - (y->key[0] * 256 + y->key[1]);
    };
    // A fixed seed gives the same records on every run, so a failure can be repeated.
    std::mt19937 gen(7);
    for (int n : {2, 3, 16, 17, 100, 1000}) {
        std::vector<Rec> v(n);
        for (int i = 0; i < n; i++) {
            // Only 4 * 256 = 1024 different keys exist, which makes repeated keys very likely
            // among 1000 records.
            v[i].key[0] = (unsigned char)(gen() % 4);
            v[i].key[1] = (unsigned char)(gen() % 256);
            // The payload is computed from the key. Records with equal keys are therefore
            // identical, and an unstable sort can be compared with a stable one; a payload that
            // parts from its key also shows up.
            for (int j = 0; j < 5; j++)
                v[i].payload[j] = (unsigned char)(v[i].key[0] ^ v[i].key[1] ^ j);
        }
        std::vector<Rec> expected = v;
        std::stable_sort(expected.begin(), expected.end(),
                         [&](const Rec &a, const Rec &b) { return compare(&a, &b) < 0; });
        util_heap_sort(v.data(), n, (int)sizeof(Rec), compare);
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(v[i].key[0], expected[i].key[0]);
            EXPECT_EQ(v[i].key[1], expected[i].key[1]);
            for (int j = 0; j < 5; j++)
                ASSERT_EQ(v[i].payload[j], (unsigned char)(v[i].key[0] ^ v[i].key[1] ^ j))
                    << "record torn apart";
        }
    }
}

TEST(UtilArray, GrowsByDoublingAndAnswersOnlyInsideTheCount)
{
    DynArray a;
    util_array_init(&a, (int)sizeof(int));
    EXPECT_EQ(a.capacity, 16);
    EXPECT_EQ(a.count, 0);
    // The bound is the count and not the capacity: room for 16 elements exists here, yet index 0
    // has no answer.
    EXPECT_EQ(util_array_at(&a, 0), nullptr);
    for (int i = 0; i < 40; i++) {
        ASSERT_EQ(util_array_append(&a, &i), 1);
        // Growth happens only when an append finds the array full. The 16th append (i = 15) still
        // fits in 16, the 17th doubles it to 32 and the 33rd to 64.
        int expected_capacity = i < 16 ? 16 : (i < 32 ? 32 : 64);
        EXPECT_EQ(a.capacity, expected_capacity);
    }
    EXPECT_EQ(a.count, 40);
    for (int i = 0; i < 40; i++)
        EXPECT_EQ(*(int *)util_array_at(&a, i), i);
    EXPECT_EQ(util_array_at(&a, -1), nullptr);
    EXPECT_EQ(util_array_at(&a, 40), nullptr);
    // A null source appends an element of zeros. It lands at index 40, which was out of range one
    // line earlier.
    ASSERT_EQ(util_array_append(&a, nullptr), 1);
    EXPECT_EQ(*(int *)util_array_at(&a, 40), 0);
    util_array_clear(&a);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(util_array_at(&a, 0), nullptr);
    util_array_free(&a);
    EXPECT_EQ(a.data, nullptr);

    // A zeroed record with its element size set is created by the first append.
    DynArray lazy = {nullptr, 0, 0, 20};
    // The 17 bytes not listed are zero by the language rules, so comparing all 20 is well defined.
    char point[20] = {1, 2, 3};
    ASSERT_EQ(util_array_append(&lazy, point), 1);
    EXPECT_EQ(lazy.capacity, 16);
    EXPECT_EQ(memcmp(util_array_at(&lazy, 0), point, 20), 0);
    util_array_free(&lazy);

    // With an element size of 0 no storage can be worked out, so the append must report 0 and
    // leave the count alone.
    DynArray broken = {nullptr, 0, 0, 0};
    EXPECT_EQ(util_array_append(&broken, point), 0);
    EXPECT_EQ(broken.count, 0);
}

TEST(UtilArray, InsertAndRemoveKeepTheOrder)
{
    DynArray a;
    util_array_init(&a, (int)sizeof(int));
    // Captures the array by reference, so each call reads its state at that moment.
    auto values = [&a] {
        std::vector<int> v;
        for (int i = 0; i < a.count; i++)
            v.push_back(*(int *)util_array_at(&a, i));
        return v;
    };
    // Each value goes in front of the earlier ones, so the array ends as 19 down to 0. At i = 16
    // it has to grow and shift in the same call.
    for (int i = 0; i < 20; i++) // across the first growth
        ASSERT_EQ(util_array_insert(&a, 0, &i), 1);
    EXPECT_EQ(values().front(), 19);
    EXPECT_EQ(values().back(), 0);
    util_array_clear(&a);
    const int one = 1, two = 2, three = 3;
    // The steps give {2}, {2, 3}, {1, 2, 3} and then {1, 0, 2, 3}. An index equal to the count is
    // allowed and acts as an append.
    ASSERT_EQ(util_array_insert(&a, 0, &two), 1);
    ASSERT_EQ(util_array_insert(&a, 1, &three), 1); // at the end
    ASSERT_EQ(util_array_insert(&a, 0, &one), 1);
    ASSERT_EQ(util_array_insert(&a, 1, nullptr), 1); // zeros
    EXPECT_EQ(values(), (std::vector<int>{1, 0, 2, 3}));
    // The count is 4, so 4 would be the last index accepted; 5 would leave a gap.
    EXPECT_EQ(util_array_insert(&a, 5, &one), 0) << "beyond the end";
    EXPECT_EQ(util_array_insert(&a, -1, &one), 0);
    EXPECT_EQ(a.count, 4);
    // Removing index 1 leaves {1, 2, 3} and removing index 2 leaves {1, 2}. The second removal at
    // 2 then equals the count and must do nothing, as must -1.
    util_array_remove(&a, 1);
    util_array_remove(&a, 2); // the last
    util_array_remove(&a, 2); // none
    util_array_remove(&a, -1);
    EXPECT_EQ(values(), (std::vector<int>{1, 2}));
    util_array_free(&a);
    // a zeroed record grows on its first insertion
    DynArray lazy = {};
    // The element size is the one field a zeroed record needs before use.
    lazy.elem_size = (int)sizeof(int);
    ASSERT_EQ(util_array_insert(&lazy, 0, &three), 1);
    EXPECT_EQ(*(int *)util_array_at(&lazy, 0), 3);
    util_array_free(&lazy);
}

TEST(UtilInternString, EqualTextsShareOneCopy)
{
    // An array and not a literal, because the test overwrites it after interning.
    char text[] = "rider_body-alt1";
    char *a = util_intern_string(text);
    EXPECT_NE(a, text);
    EXPECT_STREQ(a, text);
    text[0] = 'R'; // the pool kept its own copy
    EXPECT_STREQ(a, "rider_body-alt1");
    // Equal texts give the same pointer, so callers can compare interned strings by address.
    EXPECT_EQ(util_intern_string("rider_body-alt1"), a);
    EXPECT_NE(util_intern_string("rider_body-alt2"), a);

    char *empty = util_intern_string("");
    EXPECT_STREQ(empty, "");
    EXPECT_EQ(util_intern_string(""), empty);

    // Growth of the pool keeps every earlier answer.
    std::vector<char *> firsts;
    // The temporary string is gone at the end of each statement, so the returned pointer is usable
    // later only because the pool copied the text.
    for (int i = 0; i < 100; i++)
        firsts.push_back(util_intern_string(("name" + std::to_string(i)).c_str()));
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(util_intern_string(("name" + std::to_string(i)).c_str()), firsts[i]);
    EXPECT_EQ(util_intern_string("rider_body-alt1"), a);
}

TEST(UtilReplaceSuffix, Table)
{
    // A null result marks a text without the old suffix. The match is case-sensitive and tied to
    // the end: "a.png.png" loses only its last ".png", and "png" is shorter than the suffix.
    struct {
        const char *text, *old_suffix, *new_suffix, *out;
    } cases[] = {
        {"grass.png", ".png", "_norm.png", "grass_norm.png"},
        {"@bikes/kx125.png", ".png", "_spec.png", "@bikes/kx125_spec.png"},
        {"a.png.png", ".png", "_norm.png", "a.png_norm.png"},
        {".png", ".png", "_norm.png", "_norm.png"},
        {"decal.ppm", ".ppm", "", "decal"},
        {"png", ".png", "_norm.png", nullptr},
        {"grass.PNG", ".png", "_norm.png", nullptr},
        {"grass.jpg", ".png", "_norm.png", nullptr},
        {"", ".png", "_norm.png", nullptr},
    };
    for (auto &c : cases) {
        char *got = util_replace_suffix(c.text, c.old_suffix, c.new_suffix);
        if (!c.out) {
            EXPECT_EQ(got, nullptr) << c.text;
        } else {
            ASSERT_NE(got, nullptr) << c.text;
            EXPECT_STREQ(got, c.out);
        }
        // The result belongs to the caller. On the rows without a match this frees null, which
        // does nothing.
        free(got);
    }
}

TEST(UtilTuneWorkingSet, RangeFromPhysicalMemory)
{
    const uint64_t MIB = 1024 * 1024;
    // The expected upper bound is physical memory less 32 MiB, at most 2016 MiB, and the lower
    // bound is the same value held to 1024 MiB. So 512 MiB gives 480 MiB for both, while 2048 MiB
    // gives 1024 and 2016.
    struct {
        uint64_t phys;
        const char *lines;
    } cases[] = {
        {48 * MIB, "Working set left alone - less than 64 MB physical memory\n"},
        {64 * MIB - 1, "Working set left alone - less than 64 MB physical memory\n"},
        {64 * MIB, "Setting working set range to 33554432 - 33554432\nWorking set update failed\n"},
        {512 * MIB,
         "Setting working set range to 503316480 - 503316480\nWorking set update failed\n"},
        {2048 * MIB,
         "Setting working set range to 1073741824 - 2113929216\nWorking set update failed\n"},
        {4096 * MIB,
         "Setting working set range to 1073741824 - 2113929216\nWorking set update failed\n"},
        {6144 * MIB,
         "Setting working set range to 1073741824 - 2113929216\nWorking set update failed\n"},
    };
    std::string log = run_in_child_with_log("working-set", [&] {
        for (auto &c : cases)
            util_tune_working_set_for(c.phys);
        util_tune_working_set(); // this machine's own size
    });
    std::string expected;
    for (auto &c : cases)
        expected += c.lines;
    std::string plain = strip_log_prefixes(log);
    // Lines logged at start-up come before this banner; comparison begins right after it.
    size_t body = plain.find("TORV 0.31\n");
    ASSERT_NE(body, std::string::npos);
    std::string tail = plain.substr(body + strlen("TORV 0.31\n"));
    ASSERT_GE(tail.size(), expected.size());
    EXPECT_EQ(tail.substr(0, expected.size()), expected);
    EXPECT_EQ(tail.find("successfully"), std::string::npos) << "nothing was updated";
    // The last call depends on the machine, so its numbers can't be listed. It is enough that
    // another "Working set" line follows the expected text.
    EXPECT_NE(tail.find("Working set", expected.size()), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// The name index beside a list of records

struct Named {
    const char *name;
};

// The list holds pointers, and this callback receives the record itself, not the address of its
// slot.
const char *named_name(const void *record)
{
    return ((const Named *)record)->name;
}

// The answer a scan of the list in order gives: the first name equal ignoring ASCII case.
int scan_for(const DynArray &list, const char *name)
{
    // A deliberately plain linear search, used as the reference answer for the hashed or otherwise
    // indexed lookup. Going from the front makes the lowest position win among duplicates.
    for (int i = 0; i < list.count; i++) {
        const char *a = ((Named **)list.data)[i]->name;
        size_t n = strlen(a);
        if (n != strlen(name))
            continue;
        size_t k = 0;
        for (; k < n; k++) {
            // Unsigned values keep bytes from 128 up out of tolower, which is undefined for
            // negative arguments. Such bytes must match exactly, so \xC9 and \xE9 differ.
            unsigned char x = (unsigned char)a[k], y = (unsigned char)name[k];
            if (x != y && !(x < 128 && y < 128 && tolower(x) == tolower(y)))
                break;
        }
        if (k == n)
            return i;
    }
    return -1;
}

TEST(UtilNameIndex, FindsTheFirstRecordOfANameIgnoringAsciiCase)
{
    Named records[] = {
        {"@fonts/Font.png"}, {"@fonts/font.png"}, {"sky\xC9.png"}, {"a"}, {"A"}, {""}};
    DynArray list = {nullptr, 0, 0, (int)sizeof(Named *)};
    for (Named &r : records) {
        // The append copies an element from the address given, so the pointer needs a variable of
        // its own.
        Named *p = &r;
        util_array_append(&list, &p);
    }
    // An all-zero index is a valid starting state; the first lookup has to fill it.
    UtilNameIndex index = {};
    const struct {
        const char *name;
        int found;
    } cases[] = {
        {"@fonts/font.png", 0},
        {"@FONTS/FONT.PNG", 0},
        {"sky\xC9.png", 2},
        {"SKY\xC9.PNG", 2},
        {"sky\xE9.png", -1},
        {"a", 3},
        {"A", 3},
        {"", 5},
        {"@fonts/font.pn", -1},
        {"b", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(util_name_index_find(&index, &list, named_name, c.name), c.found) << c.name;
    EXPECT_EQ(util_name_index_find(&index, &list, named_name, nullptr), -1);
    util_name_index_clear(&index);
    util_array_free(&list);
}

TEST(UtilNameIndex, FollowsAppendsAndIsRebuiltAfterRemovals)
{
    std::vector<std::string> names;
    for (int i = 0; i < 3000; i++)
        names.push_back("@tracks/mx/objects/Texture" + std::to_string(i) + ".png");
    // Sized once, because the list keeps addresses of these records and a reallocation would leave
    // them dangling.
    std::vector<Named> records(names.size());
    DynArray list = {nullptr, 0, 0, (int)sizeof(Named *)};
    UtilNameIndex index = {};
    std::mt19937 rng(7);
    // Probes are drawn from all 3000 names, including those not appended yet, so misses are
    // compared as well as hits. About half are put in upper case.
    auto check = [&](const char *when) {
        for (int k = 0; k < 200; k++) {
            std::string probe = names[rng() % names.size()];
            if (rng() % 2)
                std::transform(probe.begin(), probe.end(), probe.begin(), ::toupper);
            ASSERT_EQ(util_name_index_find(&index, &list, named_name, probe.c_str()),
                      scan_for(list, probe.c_str()))
                << when << ": " << probe;
        }
    };
    // appended in steps between lookups, as loads happen
    for (size_t i = 0; i < names.size(); i++) {
        records[i].name = names[i].c_str();
        Named *p = &records[i];
        util_array_append(&list, &p);
        // Lookups at i = 0, 500 and so on up to 2500 alternate with appends, so the index must
        // take in records added since its last use.
        if (i % 500 == 0)
            check("while growing");
    }
    check("full");
    // a purge removes records from the middle, keeping the order of the rest
    Named **data = (Named **)list.data;
    // Compacts in place, dropping positions 1, 4, 7 and so on: 1000 of the 3000 go and 2000 stay.
    int out = 0;
    for (int i = 0; i < list.count; i++)
        if (i % 3 != 1)
            data[out++] = data[i];
    list.count = out;
    // Positions remembered from before the removal no longer fit the list, so the index is emptied
    // and the next lookup starts over.
    util_name_index_clear(&index);
    check("after removals");
    util_name_index_clear(&index);
    util_array_free(&list);
}

// ---------------------------------------------------------------------------------------------
// The fatal allocation path, run in a child process

void *failing_malloc(size_t)
{
    return nullptr;
}

// Logs the handle and does not touch it, so a made-up pointer can stand for the device.
void record_audio_close(void *audio)
{
    torv_log("audio closed %p\n", audio);
}

void record_window_destroy(TorvWindow *window)
{
    torv_log("window destroyed %p\n", (void *)window);
}

TEST(UtilXmalloc, ReturnsUsableBlocks)
{
    for (size_t size : {(size_t)0, (size_t)1, (size_t)100, (size_t)1 << 20}) {
        unsigned char *p = (unsigned char *)util_xmalloc(size);
        // Even a size of 0 must give a non-null block, which plain malloc does not promise.
        ASSERT_NE(p, nullptr);
        memset(p, 0xab, size);
        free(p);
    }
}

TEST(UtilXmalloc, FailureClosesAudioThenWindowThenShowsTheBoxAndExits1)
{
    // The child process ends in the failure, and the globals replaced inside it do not reach the
    // other tests.
    std::string log = run_in_child_with_log(
        "fatal-order",
        [] {
            main_register_fatal_handles();
            // Made-up, distinct addresses that the recorders only print. They are set after the
            // registration, so the failure path has to read the handles when it runs.
            g_audio = (void *)0x1234;
            g_window = (TorvWindow *)0x5678;
            g_util_fatal_ops.audio_close = record_audio_close;
            g_util_fatal_ops.window_destroy = record_window_destroy;
            // Replaced last, so that allocation starts failing only once everything else is in
            // place.
            g_util_malloc = failing_malloc;
            util_xmalloc(64);
            torv_log("returned\n");
        },
        1, "Error: Out of virtual memory");
    std::string plain = strip_log_prefixes(log);
    size_t audio = plain.find("audio closed 0x1234\n");
    size_t window = plain.find("window destroyed 0x5678\n");
    size_t box = plain.find("Error");
    // npos is the largest size_t, so a missing box would pass the "window before box" test;
    // presence is checked before order.
    ASSERT_NE(audio, std::string::npos) << plain;
    ASSERT_NE(window, std::string::npos) << plain;
    ASSERT_NE(box, std::string::npos) << plain;
    EXPECT_LT(audio, window);
    EXPECT_LT(window, box);
    EXPECT_NE(plain.find("Out of virtual memory", box), std::string::npos);
    EXPECT_EQ(plain.find("returned"), std::string::npos);
}

TEST(UtilXmalloc, FailureWithNothingOpenSkipsTheReleases)
{
    std::string log = run_in_child_with_log(
        "fatal-bare",
        [] {
            main_register_fatal_handles();
            g_audio = nullptr;
            g_window = nullptr;
            g_util_fatal_ops.audio_close = record_audio_close;
            g_util_fatal_ops.window_destroy = record_window_destroy;
            g_util_malloc = failing_malloc;
            // The text must be new to the pool: only then does interning need memory and reach the
            // failing allocator.
            util_intern_string("a text that is not pooled yet");
        },
        1, "^Error: Out of virtual memory\n$");
    std::string plain = strip_log_prefixes(log);
    // The recorders are installed but the handles are null, so either word in the log would mean a
    // release was called without anything to release.
    EXPECT_EQ(plain.find("closed"), std::string::npos);
    EXPECT_EQ(plain.find("destroyed"), std::string::npos);
    EXPECT_NE(plain.find("Out of virtual memory"), std::string::npos);
}

} // namespace
