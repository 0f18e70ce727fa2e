// Test support: a guard that puts a global back as it was when the guard goes.
//
// Tests set the program's settings and shared state (texture detail, view size, fonts) to check
// one behaviour; every test of a program runs in one process, so each must leave them as found.
#pragma once

#include <string.h>

#include <type_traits>

// Keeps a copy of `global` (a variable, an array or a record) and writes it back at the end of
// the scope, however the test leaves it (a failed assertion returns early):
//     GlobalGuard detail(g_texture_detail);
//     g_texture_detail = 2;
template <typename T>
class GlobalGuard {
    static_assert(std::is_trivially_copyable<T>::value, "a global that is copied byte for byte");

  public:
    explicit GlobalGuard(T &global) : global_(global) { memcpy(&saved_, &global, sizeof(T)); }
    ~GlobalGuard() { memcpy(&global_, &saved_, sizeof(T)); }
    GlobalGuard(const GlobalGuard &) = delete;
    GlobalGuard &operator=(const GlobalGuard &) = delete;

  private:
    T &global_;
    T saved_;
};
