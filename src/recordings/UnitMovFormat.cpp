/*
 * Decides whether two sample descriptions ask the same of a decoder, working on the big-endian
 * bytes of their stsd bodies. CompareDescriptions grades a pair 0, 1 or 2: it checks the fixed
 * fields of the single entry first, then hands the boxes behind them to SameChildren, which
 * compares them through SameBox and is called again for nested ones. The exported functions read
 * that grade, two of them after matching the tracks' kind and constant sample size. Nothing is
 * kept between calls.
 */
#include "recordings/UnitMovFormat.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kamvor {

namespace {

// Four bytes must exist from at on. The uint8_t casts keep a signed char of 0x80 or more from
// setting the higher bits.
std::uint32_t Be32(std::string_view s, std::size_t at) {
  return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}
std::uint16_t Be16(std::string_view s, std::size_t at) {
  return static_cast<std::uint16_t>((std::uint8_t(s[at]) << 8) | std::uint8_t(s[at + 1]));
}

std::string CodeText(std::uint32_t c) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char ch = static_cast<char>((c >> shift) & 0xFF);
    s += (ch >= 32 && ch < 127) ? ch : '?';
  }
  return s;
}

// Body excludes the 8-byte header and is valid only as long as the string it was cut from.
struct TBox {
  std::uint32_t Type;
  std::string_view Body;
};

// The boxes in Data; nullopt when they do not tile it exactly.
std::optional<std::vector<TBox>> Boxes(std::string_view Data) {
  std::vector<TBox> r;
  std::size_t at = 0;
  while (at < Data.size()) {
    if (Data.size() - at < 8) {
      // QuickTime ends some lists with a 4-byte zero terminator.
      if (Data.size() - at == 4 && Be32(Data, at) == 0) break;
      return std::nullopt;
    }
    std::uint32_t size = Be32(Data, at), type = Be32(Data, at + 4);
    if (size == 0 && type == 0 && Data.size() - at == 8) break;  // an 8-byte terminator
    // The size counts its own header: 20 means 12 body bytes and a step of 20. Below 8 the
    // subtraction would wrap, and 0 would keep the loop in place; more than the remaining bytes
    // means the boxes do not tile the data.
    if (size < 8 || size > Data.size() - at) return std::nullopt;
    r.push_back({type, Data.substr(at + 8, size - 8)});
    at += size;
  }
  return r;
}

constexpr std::uint32_t Code(const char (&s)[5]) { return FourCC(s); }

// Boxes about display or statistics only: a decoder never reads them.
bool IgnoredBox(std::uint32_t T) {
  return T == Code("btrt") || T == Code("pasp") || T == Code("colr") || T == Code("clap") || T == Code("gama") ||
         T == Code("free") || T == Code("skip") || T == Code("chan") || T == Code("SA3D") || T == Code("sgbt");
}

// Length of an MPEG-4 descriptor (up to four 7-bit bytes); false when cut short.
bool DescriptorLength(std::string_view d, std::size_t& at, std::size_t& len) {
  len = 0;
  for (int i = 0; i < 4; ++i) {
    if (at >= d.size()) return false;
    std::uint8_t b = static_cast<std::uint8_t>(d[at++]);
    // Each byte adds seven low bits and its high bit says that another follows: 0x81 0x05 gives 1
    // * 128 + 5 = 133. Success also means that many bytes remain after at.
    len = (len << 7) | (b & 0x7F);
    if (!(b & 0x80)) return len <= d.size() - at;
  }
  return len <= d.size() - at;
}

// Of an esds body: object type, stream type and the decoder-specific info,
// leaving out the buffer size and bitrates; nullopt when it cannot be read.
std::optional<std::string> EsdsKey(std::string_view body) {
  if (body.size() < 4) return std::nullopt;
  std::string_view d = body.substr(4);  // version and flags
  std::size_t at = 0, len = 0;
  if (at >= d.size() || std::uint8_t(d[at++]) != 0x03 || !DescriptorLength(d, at, len)) return std::nullopt;
  std::string_view es = d.substr(at, len);
  if (es.size() < 3) return std::nullopt;
  std::uint8_t flags = static_cast<std::uint8_t>(es[2]);
  // Two bytes of stream id and the flags lie before p. The optional fields may push p past the
  // end, which the test before tag 4 catches.
  std::size_t p = 3;
  if (flags & 0x80) p += 2;  // depends on another stream
  if (flags & 0x40) {        // URL
    if (p >= es.size()) return std::nullopt;
    p += 1 + std::uint8_t(es[p]);
  }
  if (flags & 0x20) p += 2;  // OCR stream
  if (p >= es.size() || std::uint8_t(es[p++]) != 0x04 || !DescriptorLength(es, p, len)) return std::nullopt;
  std::string_view dc = es.substr(p, len);
  // Object type 1, stream type 1, buffer size 3 and two bitrates of 4 make 13 bytes; the last 11
  // stay out of the key.
  if (dc.size() < 13) return std::nullopt;
  std::string key;
  key += dc[0];                                          // object type
  // The low two bits are not part of the stream type: 0x15 is kept as 0x14.
  key += static_cast<char>(std::uint8_t(dc[1]) & 0xFC);  // stream type
  std::size_t q = 13;
  if (q < dc.size() && std::uint8_t(dc[q]) == 0x05) {
    ++q;
    if (!DescriptorLength(dc, q, len)) return std::nullopt;
    key += dc.substr(q, len);
  }
  return key;
}

bool SameChildren(std::string_view A, std::string_view B, std::string& Why);

// When EsdsKey fails on either side, the esds falls through to the byte comparison and matches
// only if identical.
bool SameBox(const TBox& a, const TBox& b, std::string& Why) {
  if (a.Type == Code("esds")) {
    auto ka = EsdsKey(a.Body), kb = EsdsKey(b.Body);
    if (ka && kb) {
      if (*ka == *kb) return true;
      Why = "another decoder configuration (esds)";
      return false;
    }
  } else if (a.Type == Code("wave")) {
    // A wave box holds boxes itself, so an esds inside it is compared by its key too, and
    // ignorable boxes inside do not count.
    return SameChildren(a.Body, b.Body, Why);
  }
  if (a.Body == b.Body) return true;
  Why = a.Type == Code("avcC") || a.Type == Code("hvcC") || a.Type == Code("av1C") || a.Type == Code("vpcC")
            ? "another decoder configuration (" + CodeText(a.Type) + ")"
            : "another " + CodeText(a.Type) + " box";
  return false;
}

// The child boxes that matter, in order, must match.
bool SameChildren(std::string_view A, std::string_view B, std::string& Why) {
  auto a = Boxes(A), b = Boxes(B);
  if (!a || !b) {
    if (A == B) return true;
    Why = "another sample description";
    return false;
  }
  std::vector<TBox> ka, kb;
  for (const TBox& x : *a)
    if (!IgnoredBox(x.Type)) ka.push_back(x);
  for (const TBox& x : *b)
    if (!IgnoredBox(x.Type)) kb.push_back(x);
  if (ka.size() != kb.size()) {
    Why = "another set of decoder boxes";
    return false;
  }
  for (std::size_t i = 0; i < ka.size(); ++i) {
    if (ka[i].Type != kb[i].Type) {
      Why = "another set of decoder boxes (" + CodeText(ka[i].Type) + ", " + CodeText(kb[i].Type) + ")";
      return false;
    }
    if (!SameBox(ka[i], kb[i], Why)) return false;
  }
  return true;
}

bool IsVisual(std::uint32_t c) {
  for (std::uint32_t v : {Code("avc1"), Code("avc3"), Code("hvc1"), Code("hev1"), Code("mp4v"), Code("jpeg"),
                          Code("mjpa"), Code("mjpb"), Code("av01"), Code("vp09"), Code("dvh1"), Code("dvhe")})
    if (c == v) return true;
  return false;
}
bool IsSound(std::uint32_t c) {
  for (std::uint32_t v : {Code("mp4a"), Code("sowt"), Code("twos"), Code("lpcm"), Code("raw "), Code("ulaw"),
                          Code("alaw"), Code("ima4"), Code("in24"), Code("in32"), Code("fl32"), Code("fl64"), Code("Opus"),
                          Code("ac-3"), Code("ec-3"), Code(".mp3")})
    if (c == v) return true;
  return false;
}

}  // namespace

namespace {

// 0: decode alike; 1: the same format and size, another decoder configuration
// (child boxes); 2: another format, or descriptions that cannot be compared.
int CompareDescriptions(const std::string& EarlierStsd, const std::string& LaterStsd, std::string& why) {
  // Identical bytes pass before any parsing, which is the only way for several entries or an
  // unlisted format to get 0.
  if (EarlierStsd == LaterStsd) return 0;
  std::string_view a(EarlierStsd), b(LaterStsd);
  // One entry each, its size matching the atom; anything else must be identical.
  auto entry = [](std::string_view s) -> std::optional<std::string_view> {
    if (s.size() < 8 + 16 || Be32(s, 4) != 1) return std::nullopt;
    std::uint32_t size = Be32(s, 8);
    if (size < 16 || size != s.size() - 8) return std::nullopt;
    return s.substr(8, size);
  };
  auto ea = entry(a), eb = entry(b);
  if (!ea || !eb) {
    why = "another sample description";
    return 2;
  }
  std::uint32_t ca = Be32(*ea, 4), cb = Be32(*eb, 4);
  if (ca != cb) {
    why = "codec " + CodeText(cb) + ", not " + CodeText(ca);
    return 2;
  }
  std::size_t children = 0;
  if (IsVisual(ca)) {
    if (ea->size() < 86 || eb->size() < 86) {
      why = "another sample description";
      return 2;
    }
    // Offsets count from the entry's size field. The compressor name, 32 bytes from 50 to 81, lies
    // between the compared fields and is not looked at.
    std::uint16_t wa = Be16(*ea, 32), ha = Be16(*ea, 34), wb = Be16(*eb, 32), hb = Be16(*eb, 34);
    if (wa != wb || ha != hb) {
      why = "picture " + std::to_string(wb) + "x" + std::to_string(hb) + ", not " + std::to_string(wa) + "x" +
            std::to_string(ha);
      return 2;
    }
    if (Be16(*ea, 82) != Be16(*eb, 82)) {
      why = "another picture depth";
      return 2;
    }
    children = 86;  // after the compressor name, depth and colour table id
  } else if (IsSound(ca)) {
    if (ea->size() < 36 || eb->size() < 36) {
      why = "another sample description";
      return 2;
    }
    std::uint16_t va = Be16(*ea, 16), vb = Be16(*eb, 16);
    // Version 1 puts 16 more bytes before the child boxes and version 2 puts 36, so they start at
    // 52 or 72 instead of 36. Both entries must be that long, or cutting off the children below
    // would throw.
    std::size_t ext = va == 1 ? 16 : va == 2 ? 36 : 0;
    if (va != vb || ea->size() < 36 + ext || eb->size() < 36 + ext) {
      why = "another sound description version";
      return 2;
    }
    std::uint16_t cha = Be16(*ea, 24), chb = Be16(*eb, 24);
    std::uint16_t sa = Be16(*ea, 26), sb = Be16(*eb, 26);
    // The rate is 16.16 fixed point: 48000 Hz is stored as 0xBB800000, and the shift by 16 brings
    // it back for the text.
    std::uint32_t ra = Be32(*ea, 32), rb = Be32(*eb, 32);
    if (cha != chb) {
      why = std::to_string(chb) + " channels, not " + std::to_string(cha);
      return 2;
    }
    if (sa != sb) {
      why = "sample size " + std::to_string(sb) + ", not " + std::to_string(sa);
      return 2;
    }
    if (ra != rb) {
      why = "sample rate " + std::to_string(rb >> 16) + " Hz, not " + std::to_string(ra >> 16) + " Hz";
      return 2;
    }
    // Version 1 and 2 carry frame sizes (and, in 2, the real rate and channels).
    if (ext > 0 && ea->substr(36, ext) != eb->substr(36, ext)) {
      why = "another sound frame layout";
      return 2;
    }
    children = 36 + ext;
  } else {
    why = "another sample description";
    return 2;
  }
  // The fixed fields agree here, so any mismatch among the child boxes, unreadable ones included,
  // counts as 1 and takes its reason from SameChildren.
  return SameChildren(ea->substr(children), eb->substr(children), why) ? 0 : 1;
}

}  // namespace

bool SameDecoding(const std::string& EarlierStsd, const std::string& LaterStsd, std::string* Why) {
  std::string why;
  // Grades 1 and 2 both refuse here. Why is written only then and keeps its old text on a match.
  const bool same = CompareDescriptions(EarlierStsd, LaterStsd, why) == 0;
  if (!same && Why) *Why = why;
  return same;
}

bool OnlyDecoderConfigDiffers(const std::string& EarlierStsd, const std::string& LaterStsd) {
  std::string why;
  // Equal descriptions give false, since they need no second entry.
  return CompareDescriptions(EarlierStsd, LaterStsd, why) == 1;
}

bool CanFollow(const TMOVTrack& Earlier, const TMOVTrack& Later, std::string* Why) {
  if (Earlier.Kind != Later.Kind) {
    if (Why) *Why = "another kind of track";
    return false;
  }
  if (Earlier.ConstantSize != Later.ConstantSize) {
    if (Why) *Why = "another constant sample size";
    return false;
  }
  return SameDecoding(Earlier.SampleDescription, Later.SampleDescription, Why);
}

}  // namespace kamvor

namespace kamvor {

// For one pair of tracks this and CanFollow are not both true: one needs grade 1, the other grade
// 0.
bool CanAddDescription(const TMOVTrack& Earlier, const TMOVTrack& Later) {
  return Earlier.Kind == Later.Kind && Earlier.ConstantSize == Later.ConstantSize &&
         OnlyDecoderConfigDiffers(Earlier.SampleDescription, Later.SampleDescription);
}

}  // namespace kamvor
