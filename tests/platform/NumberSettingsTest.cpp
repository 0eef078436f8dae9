// The regional decimal separator comes from the environment's number locale,
// and reading it leaves the process's own locale alone.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <optional>
#include <string>

#include "fakes/ScopedEnv.h"
#include "fakes/TestLocales.h"
#include "platform/NumberSettings.h"

namespace cb::platform {
namespace {

using fakes::ScopedEnv;

TEST(NumberSettings, DecimalSeparatorFollowsTheEnvironmentsNumberLocale) {
  fakes::TestLocales locales;
  ASSERT_TRUE(locales.Make("de_DE"));
  ASSERT_TRUE(locales.Make("ps_AF"));  // "٫", outside ASCII
  ScopedEnv path("LOCPATH", locales.Path());
  struct Case {
    const char* lcAll;
    const char* lcNumeric;
    const char* lang;
    char separator;
  };
  const Case cases[] = {
      {nullptr, "de_DE.UTF-8", "C.UTF-8", ','},
      {nullptr, nullptr, "de_DE.UTF-8", ','},
      {"C.UTF-8", "de_DE.UTF-8", nullptr, '.'},  // LC_ALL goes first
      {nullptr, "ps_AF.UTF-8", nullptr, '.'},
      {nullptr, "xx_NONE.UTF-8", nullptr, '.'},  // no such locale
      {nullptr, nullptr, nullptr, '.'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("LC_ALL=") + (c.lcAll ? c.lcAll : "") + " LC_NUMERIC=" +
                 (c.lcNumeric ? c.lcNumeric : "") + " LANG=" + (c.lang ? c.lang : ""));
    auto value = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
    ScopedEnv all("LC_ALL", value(c.lcAll));
    ScopedEnv numeric("LC_NUMERIC", value(c.lcNumeric));
    ScopedEnv lang("LANG", value(c.lang));
    EXPECT_EQ(RegionalDecimalSeparator(), c.separator);
    EXPECT_STREQ(std::localeconv()->decimal_point, ".");
  }
}

}  // namespace
}  // namespace cb::platform

// glibc's newlocale does not free the search path it builds from LOCPATH,
// which only these tests set.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:__argz_add_sep\n";
}
