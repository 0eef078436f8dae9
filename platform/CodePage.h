// Port: conversion between UTF-8 (the text inside the system) and the system's
// 8-bit code page, GBK (code page 936), in which logs and SQL texts are written.
// Thread-safe; never throws.
#pragma once

#include <string>
#include <string_view>

namespace cb::platform {

// A character that GBK lacks becomes "?" (one "?" per character, a surrogate
// pair counting as one).
std::string Utf8ToGbk(std::string_view utf8);

// A byte sequence that is no GBK character becomes "?".
std::string GbkToUtf8(std::string_view gbk);

}  // namespace cb::platform
