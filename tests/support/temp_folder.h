// Test support: temporary folders that go with everything in them, checked whole-file reads and
// writes, and a temporary pair of base folders (user folder and KQ_HOME) for the file system.
//
// Tests, benchmarks and fuzz targets share these, so nothing here uses the test framework: the
// file helpers report failure through their result and the caller asserts on it.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <map>
#include <system_error>
#include <vector>

#include "engine/vfs/vfs.h"

// Writes `size` bytes at `data` as the whole file at `path`; false when any step fails.
inline bool test_write_file(const std::string &path, const void *data, size_t size)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = size == 0 || fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

inline bool test_write_file(const std::string &path, const std::string &bytes)
{
    return test_write_file(path, bytes.data(), bytes.size());
}

// The whole file at `path` into *bytes; false (and *bytes empty) when it cannot be read.
inline bool test_read_file(const std::string &path, std::string *bytes)
{
    bytes->clear();
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        bytes->append(buf, n);
    bool ok = !ferror(f);
    fclose(f);
    if (!ok)
        bytes->clear();
    return ok;
}

// The whole file, or "" when it cannot be read.
inline std::string test_file_text(const std::string &path)
{
    std::string bytes;
    test_read_file(path, &bytes);
    return bytes;
}

inline bool test_remove_folder(const std::string &path);

// The temporary folders this process made and has not removed yet, each with the process that made
// it. A test that ends its process through exit() (a re-run child of a death test, the fatal path)
// never runs the destructors of its folders, so they are removed at exit instead; a forked child
// leaves the folders its parent made alone.
inline std::map<std::string, pid_t> &test_live_folders()
{
    static std::map<std::string, pid_t> *live = [] {
        auto *m = new std::map<std::string, pid_t>;
        atexit([] {
            std::map<std::string, pid_t> left = test_live_folders();
            for (const auto &entry : left)
                if (entry.second == getpid())
                    test_remove_folder(entry.first);
        });
        return m;
    }();
    return *live;
}

// Removes a folder with everything in it. Tests make files and folders read-only to check how
// the program copes, so write permission is given back to the owner first: without it the
// entries of a read-only folder could not be removed. True when nothing is left.
inline bool test_remove_folder(const std::string &path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (path.empty() || !fs::exists(fs::symlink_status(path, ec)))
        return true;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path, ec);
    bool gone = !ec && !fs::exists(fs::symlink_status(path, ec));
    if (gone)
        test_live_folders().erase(path);
    return gone;
}

// A fresh folder "kestrun-<tag>-XXXXXX" in $TMPDIR (or /tmp); "" when none can be made.
inline std::string test_make_temp_folder(const char *tag)
{
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrun-" + tag + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        return std::string();
    test_live_folders()[name.data()] = getpid();
    return std::string(name.data());
}

// A temporary folder owned by one test (or one benchmark fixture): made when the object is made,
// removed with everything in it when the object goes. path() is "" when it could not be made.
class TestFolder {
  public:
    explicit TestFolder(const char *tag = "test") : path_(test_make_temp_folder(tag)) {}
    ~TestFolder() { test_remove_folder(path_); }
    TestFolder(const TestFolder &) = delete;
    TestFolder &operator=(const TestFolder &) = delete;

    // The folder, without a trailing "/".
    const std::string &path() const { return path_; }
    bool made() const { return !path_.empty(); }

    // The path of `name` inside the folder.
    std::string at(const std::string &name) const { return path_ + "/" + name; }

    // Writes `bytes` as the file `name` inside the folder (its parent folders made as needed);
    // false when it cannot be written.
    bool put(const std::string &name, const std::string &bytes) const
    {
        if (path_.empty())
            return false;
        std::string file = at(name);
        vfs_make_parent_dirs(file.c_str());
        return test_write_file(file, bytes);
    }

  private:
    std::string path_;
};

// A temporary pair of base folders for the file system, both under one temporary folder: the
// user folder ($XDG_DATA_HOME/Kestrun/) and KQ_HOME. make() points the environment at them and
// starts the file system afresh; remove() (or the destructor) starts it afresh again, puts the
// environment back as it was and removes both folders.
struct TestHome {
    std::string root; // the temporary folder, no trailing "/"
    std::string user; // the user folder, with a trailing "/"
    std::string kq;   // KQ_HOME, with a trailing "/"

    TestHome() = default;
    TestHome(const TestHome &) = delete;
    TestHome &operator=(const TestHome &) = delete;
    ~TestHome() { remove(); }

    // With `with_user_folder` false the user folder is not made, so only KQ_HOME is scanned.
    bool make(bool with_user_folder = true, const char *tag = "home")
    {
        remove();
        root = test_make_temp_folder(tag);
        if (root.empty())
            return false;
        user = root + "/xdg/Kestrun/";
        kq = root + "/kq/";
        save_env("XDG_DATA_HOME", &saved_xdg_, &had_xdg_);
        save_env("KQ_HOME", &saved_kq_, &had_kq_);
        saved_ = true;
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        setenv("KQ_HOME", (root + "/kq").c_str(), 1);
        vfs_make_parent_dirs(kq.c_str());
        if (with_user_folder)
            vfs_make_parent_dirs(user.c_str());
        vfs_reset();
        std::error_code ec;
        return std::filesystem::is_directory(kq, ec) &&
               (!with_user_folder || std::filesystem::is_directory(user, ec));
    }

    void remove()
    {
        if (root.empty())
            return;
        vfs_reset();
        if (saved_) {
            restore_env("XDG_DATA_HOME", saved_xdg_, had_xdg_);
            restore_env("KQ_HOME", saved_kq_, had_kq_);
            saved_ = false;
        }
        test_remove_folder(root);
        root.clear();
        user.clear();
        kq.clear();
    }

  private:
    std::string saved_xdg_, saved_kq_;
    bool had_xdg_ = false, had_kq_ = false, saved_ = false;

    static void save_env(const char *name, std::string *value, bool *had)
    {
        const char *v = getenv(name);
        *had = v != nullptr;
        *value = v ? v : "";
    }
    static void restore_env(const char *name, const std::string &value, bool had)
    {
        if (had)
            setenv(name, value.c_str(), 1);
        else
            unsetenv(name);
    }
};

// The data tree of the whole process: KQ_HOME in a temporary folder, made on first use and
// removed at exit, and a user folder that does not exist, so that only files the caller puts
// into the tree are found. For fuzz targets and benchmarks that open files through the file
// system for the whole run. The path ends in "/"; the process aborts when it cannot be made.
inline const std::string &test_data_tree()
{
    static TestHome *home = nullptr;
    if (!home) {
        home = new TestHome();
        if (!home->make(false, "data"))
            abort();
        atexit([] {
            delete home;
            home = nullptr;
        });
    }
    return home->kq;
}
