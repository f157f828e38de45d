// Instruments in typical states, shared by the golden-picture tests and the
// gallery program.
#pragma once

#include <QImage>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "player/GdiCanvas.h"

namespace kamvor::test {

// Fixed palette colours, the en_GB locale and clock texts of that locale.
void PinDrawingEnvironment();
extern const TSystemColours PinnedColours;

struct TScene {
  std::string Name;
  std::function<QImage()> Draw;
};
const std::vector<TScene>& InstrumentScenes();

// Text metrics with fixed widths: every character Char pixels, height Height.
class FakeMetrics : public TTextMetrics {
 public:
  explicit FakeMetrics(int Char = 6, int Height = 12) : Char(Char), Height(Height) {}
  int TextWidth(std::string_view Text) const override { return Char * static_cast<int>(Text.size()); }
  int TextHeight(std::string_view) const override { return Height; }
  int Char, Height;
};

}  // namespace kamvor::test
