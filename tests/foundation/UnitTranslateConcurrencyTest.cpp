#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/UnitTranslate.h"

namespace kamvor {
namespace {

// The file manager thread translates while the main thread switches language.
TEST(TranslateConcurrency, SwitchWhileTranslating) {
  InitLanguages("");
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    int bad = 0;
    for (int i = 0; i < 20000; ++i) {
      std::string s = Translate("Searching");
      if (s != "Searching" && s != "Поиск") ++bad;
    }
    EXPECT_EQ(bad, 0);
    stop = true;
  });
  for (int i = 0; !stop; ++i) CurrentLanguage = i & 1;
  reader.join();
  CurrentLanguage = 0;
}

}  // namespace
}  // namespace kamvor
