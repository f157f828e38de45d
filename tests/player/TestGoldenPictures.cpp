// Each scene compared with its stored picture. A pixel counts as different
// when a channel differs by more than 40; a scene passes with at most 0.5 % of
// its pixels different (text rendering may shift a little between builds).
// On a mismatch the actual picture and a difference picture go to the build
// folder; KAMVOR_UPDATE_GOLDEN=1 rewrites the stored pictures.
#include <QDir>
#include <QImage>

#include <cstdlib>
#include <gtest/gtest.h>

#include "InstrumentScenes.h"

using kamvor::test::InstrumentScenes;

namespace {

const QString GoldenDir = QStringLiteral(KAMVOR_SOURCE_DIR "/tests/player/golden");
const QString OutDir = QStringLiteral(KAMVOR_BINARY_DIR "/tests/player/golden-out");

}  // namespace

TEST(GoldenPictures, EverySceneMatches) {
  const bool Update = std::getenv("KAMVOR_UPDATE_GOLDEN") != nullptr;
  for (const auto& S : InstrumentScenes()) {
    const QString Name = QString::fromStdString(S.Name);
    const QImage Actual = S.Draw().convertToFormat(QImage::Format_RGB32);
    const QString GoldenFile = GoldenDir + "/" + Name + ".png";
    if (Update) {
      QDir().mkpath(GoldenDir);
      ASSERT_TRUE(Actual.save(GoldenFile, "PNG"));
      continue;
    }
    const QImage Golden = QImage(GoldenFile).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(Golden.isNull()) << "missing " << GoldenFile.toStdString();
    bool Same = Golden.size() == Actual.size();
    QImage Diff(Actual.size(), QImage::Format_RGB32);
    Diff.fill(Qt::white);
    int Differing = 0;
    if (Same) {
      for (int y = 0; y < Actual.height(); ++y)
        for (int x = 0; x < Actual.width(); ++x) {
          const QRgb A = Actual.pixel(x, y), G = Golden.pixel(x, y);
          const int D = std::max({std::abs(qRed(A) - qRed(G)), std::abs(qGreen(A) - qGreen(G)),
                                  std::abs(qBlue(A) - qBlue(G))});
          if (D > 40) {
            ++Differing;
            Diff.setPixel(x, y, qRgb(255, 0, 0));
          } else if (D > 0) {
            Diff.setPixel(x, y, qRgb(255, 200, 200));
          }
        }
      Same = Differing * 200 <= Actual.width() * Actual.height();
    }
    if (!Same) {
      QDir().mkpath(OutDir);
      Actual.save(OutDir + "/" + Name + ".png", "PNG");
      Diff.save(OutDir + "/" + Name + "-diff.png", "PNG");
    }
    EXPECT_TRUE(Same) << Name.toStdString() << ": "
                      << (Golden.size() != Actual.size() ? std::string("size differs")
                                                         : std::to_string(Differing) + " pixels differ")
                      << "; see "
                      << OutDir.toStdString();
  }
}
