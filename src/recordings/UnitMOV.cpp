/*
 * Reads QuickTime and MP4 recordings, and cuts or joins them by copying samples without
 * re-encoding. TMOVReader walks the atoms in its constructor, collects the tables of each track
 * and then expands them into samples with a file offset and a time. TMOVWriter::AddFragment picks
 * sample ranges from a reader, copies their bytes into mdat atoms and grows the output tables;
 * further calls append further parts. WriteHeaders comes last and rebuilds the moov from a
 * template's moov and those tables. Both sides go through TMOVStream, which raises when a transfer
 * fails or falls short.
 */
#include "recordings/UnitMOV.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "foundation/UnitException.h"
#include "recordings/UnitMovFormat.h"

namespace kamvor {

namespace {

std::string ErrnoText(int e) { return std::strerror(e); }

// Atom fields are big-endian and may sit at any address, hence the copy through memcpy before the
// bytes are swapped.
std::uint32_t Get32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  Reverse4(&v);
  return v;
}

std::uint64_t Get64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return static_cast<std::uint64_t>(SwapEndian64(static_cast<std::int64_t>(v)));
}

// A bounded cursor over an atom's bytes: reading past the end raises, so no
// handler can take bytes from the next atom.
class TBody {
 public:
  // Keeps a reference, not a copy: the string must outlive the cursor. The handlers hold it in a
  // local variable for that reason.
  explicit TBody(const std::string& D) : Data(D) {}
  std::size_t Left() const { return Data.size() - Pos; }
  void Need(std::size_t N) const {
    // Compared with what is left rather than by adding N to Pos, so a huge N cannot wrap round and
    // pass.
    if (N > Left()) throw EReadError("atom too short");
  }
  std::uint8_t U8() {
    Need(1);
    return static_cast<std::uint8_t>(Data[Pos++]);
  }
  std::uint16_t U16() {
    Need(2);
    std::uint16_t v = static_cast<std::uint16_t>((std::uint8_t(Data[Pos]) << 8) | std::uint8_t(Data[Pos + 1]));
    Pos += 2;
    return v;
  }
  std::uint32_t U32() {
    Need(4);
    std::uint32_t v = Get32(Data.data() + Pos);
    Pos += 4;
    return v;
  }
  std::uint64_t U64() {
    Need(8);
    std::uint64_t v = Get64(Data.data() + Pos);
    Pos += 8;
    return v;
  }
  void Skip(std::size_t N) {
    Need(N);
    Pos += N;
  }
  const char* Here() const { return Data.data() + Pos; }
  const std::string& Data;
  std::size_t Pos = 0;
};

// Caps on how much of one atom a handler reads into memory.
constexpr std::int64_t kHeaderAtomCap = 4096;
// A larger stsd is ignored whole by DoStsd, because a description cut short could not be copied to
// an output.
constexpr std::int64_t kDescriptionCap = 16 << 20;
// Longer tables are read up to this point; 512 MiB holds about 134 million 4-byte entries.
constexpr std::int64_t kTableCap = 512 << 20;

// The writer copies runs of adjacent samples in calls of at most this many bytes.
constexpr std::int64_t kBatchBytes = 8 << 20;
// A cut follows the source's own interleaving (one copy for bytes that lie
// next to each other) while a track runs at most this far ahead of the others.
constexpr Extended kMaxLeadSeconds = 2;
// The kernel copies a page-aligned run page by page, half again faster than
// one that lands at another place within the page: a large run starts after up
// to a page of padding inside the mdat, at the source's place in the page.
constexpr std::int64_t kPageBytes = 4096;
// From this size on, the padding of at most 4095 bytes costs less than 0.4 percent.
constexpr std::int64_t kAlignMinBytes = 1 << 20;

// Samples of a constant-size track are grouped into records of at most this many.
constexpr std::uint32_t kRecordSamples = 1024;

// Bounds over the whole file, not per track: a small file whose tables claim
// vast sample counts on many tracks must not cost memory (or a cut's writes) out
// of proportion to its size. Tracks never share sample bytes, so together they
// describe at most the file; no codec packs more than this many samples in a
// byte (low-rate speech codecs reach about 12); real files hold a few tracks.
constexpr std::int64_t kMaxSamplesPerByte = 64;
constexpr std::size_t kMaxTracks = 256;

bool InList(std::uint32_t Code, std::initializer_list<std::uint32_t> List) {
  return std::find(List.begin(), List.end(), Code) != List.end();
}

// Letters are in upper case because DoStsd folds the code before the search; a lower case entry
// here would not match.
const std::initializer_list<std::uint32_t> kVideoCodes = {
    0x504E4720u,    FourCC("TIFF"), FourCC("JPEG"), FourCC("MJPA"), FourCC("MJPB"), FourCC("3IV2"),
    FourCC("3IV1"), FourCC("AVC1"), FourCC("SVQ1"), FourCC("SVQ3"), FourCC("MP4V"), FourCC("MP42"),
    FourCC("DIVX"), FourCC("CVID"), FourCC("VP31"), FourCC("H263"), FourCC("S263"), FourCC("X263"),
    // Newer recorders (4K, HEVC) and codecs.
    FourCC("HVC1"), FourCC("HEV1"), FourCC("AVC3"), FourCC("AV01"), FourCC("VP09")};

const std::initializer_list<std::uint32_t> kAudioCodes = {
    FourCC("NONE"), FourCC("RAW "), FourCC("TWOS"), FourCC("SOWT"), FourCC("ALAW"), FourCC("ULAW"),
    0x4D530002u,    0x0200534Du,    0x4D530011u,    0x1100534Du,    0x4D530055u,    0x5500534Du,
    FourCC(".MP3"), FourCC("IMA4"), FourCC("OGGV"), FourCC("SAMR"), FourCC("SAWB"), FourCC("QDM2"),
    FourCC("QDMC"), FourCC("MP4A"), FourCC("MAC3"), FourCC("MAC6"), FourCC(".MP1"), FourCC(".MP2"),
    FourCC("LPCM"), FourCC("AGSM"), FourCC("QCLP"), FourCC("IN24"), FourCC("IN32"), FourCC("FL32"),
    FourCC("FL64")};

// Uncompressed codes whose stsz may say 1 while a frame takes several bytes.
const std::initializer_list<std::uint32_t> kPcmCodes = {
    FourCC("RAW "), FourCC("TWOS"), FourCC("SOWT"), FourCC("IN24"), FourCC("IN32"),
    FourCC("FL32"), FourCC("FL64"), FourCC("ALAW"), FourCC("ULAW"), FourCC("IMA4")};

// Values that fit 32 bits go through the 32-bit conversion, so its marks for a missing date count
// here too.
TDateTime QtTime64(std::uint64_t Seconds) {
  if (Seconds <= 0xFFFFFFFFull) return QtTimeToDateTime(static_cast<std::uint32_t>(Seconds));
  return MovEpoch + static_cast<double>(Seconds) / 86400.0;
}

}  // namespace

// Seconds since MovEpoch become days: 43200 adds half a day. The values 0, 1 and all ones count as
// unset and give 0, which BuildSampleTables takes as no date.
TDateTime QtTimeToDateTime(std::uint32_t Seconds) {
  if (Seconds == 0 || Seconds == 1 || Seconds == 0xFFFFFFFFu) return 0;
  return MovEpoch + static_cast<double>(Seconds) / 86400.0;
}

// ---- stream ---------------------------------------------------------------------

TMOVStream::~TMOVStream() { Close(); }

// Closes first, so one stream object can be used for several files in turn.
void TMOVStream::OpenRead(const std::string& Name) {
  Close();
  FileName = Name;
  // O_NONBLOCK: a FIFO must not block the open; it is refused below.
  Fd = ::open(Name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (Fd < 0) throw EFOpenError("Cannot open file \"" + Name + "\". " + ErrnoText(errno));
  // The check is made on the open descriptor, not on the path, so it concerns the very file that
  // will be read.
  struct stat st {};
  if (::fstat(Fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    Close();
    throw EFOpenError("Cannot open file \"" + Name + "\". Not a regular file");
  }
  // Headers are read by seeking: read-ahead of the mdat would only waste the card's time.
  ::posix_fadvise(Fd, 0, 0, POSIX_FADV_RANDOM);
  Position = 0;
}

// An existing file is opened without being emptied. TMOVWriter::Start empties it later, so a
// fragment refused by the checks before Start leaves the old contents in place.
void TMOVStream::OpenWrite(const std::string& Name) {
  Close();
  FileName = Name;
  Fd = ::open(Name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (Fd < 0) throw EFCreateError("Cannot create file \"" + Name + "\". " + ErrnoText(errno));
  struct stat st {};
  if (::fstat(Fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    Close();
    throw EFCreateError("Cannot create file \"" + Name + "\". Not a regular file");
  }
  Position = 0;
}

// May be called repeatedly: the descriptor is reset to -1, and a closed stream is left alone.
void TMOVStream::Close() {
  if (Fd >= 0) ::close(Fd);
  Fd = -1;
}

// A closed stream or a failed fstat gives 0, which the reader's constructor then treats as a file
// that is too short.
std::int64_t TMOVStream::Size() const {
  struct stat st {};
  if (Fd < 0 || ::fstat(Fd, &st) != 0) return 0;
  return st.st_size;
}

// Reads at an absolute offset and leaves Position alone. One pread may deliver less than asked, so
// the loop goes on until the count is met; otherwise it raises.
void TMOVStream::ReadAt(std::int64_t Offset, void* Data, std::size_t Count) const {
  char* p = static_cast<char*>(Data);
  while (Count > 0) {
    if (Offset < 0) throw EReadError("Stream read error");
    ssize_t n = ::pread(Fd, p, Count, Offset);
    // A signal interrupted the call before any byte came: simply ask again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EReadError("Read error in \"" + FileName + "\": " + ErrnoText(errno));
    if (n == 0) throw EReadError("Unexpected end of file \"" + FileName + "\"");
    p += n;
    Offset += n;
    Count -= static_cast<std::size_t>(n);
  }
}

// Position moves only after the whole read succeeded, so a failed read leaves it where it was.
void TMOVStream::ReadBuffer(void* Data, std::size_t Count) {
  ReadAt(Position, Data, Count);
  Position += static_cast<std::int64_t>(Count);
}

// Like ReadAt, it works on an absolute offset and continues after short writes. When it raises,
// some of the bytes may already be in the file.
void TMOVStream::WriteAt(std::int64_t Offset, const void* Data, std::size_t Count) {
  const char* p = static_cast<const char*>(Data);
  while (Count > 0) {
    ssize_t n = ::pwrite(Fd, p, Count, Offset);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 is reported as an I/O error, since repeating it could loop for ever.
    if (n <= 0) {
      int e = n < 0 ? errno : EIO;
      std::string why = e == EFBIG ? "the file would exceed the largest file size of the target's file system "
                                     "(FAT32 holds at most 4 GiB)"
                      : e == ENOSPC ? "the target disk is full"
                                    : ErrnoText(e);
      throw EWriteError("Cannot write \"" + FileName + "\": " + why);
    }
    p += n;
    Offset += n;
    Count -= static_cast<std::size_t>(n);
  }
}

void TMOVStream::WriteBuffer(const void* Data, std::size_t Count) {
  WriteAt(Position, Data, Count);
  Position += static_cast<std::int64_t>(Count);
}

void TMOVStream::Truncate(std::int64_t NewSize) {
  if (::ftruncate(Fd, NewSize) != 0)
    throw EWriteError("Cannot set the size of \"" + FileName + "\": " + ErrnoText(errno));
}

// ---- reader ---------------------------------------------------------------------

TMOVReader::TMOVReader(const std::string& FileName, bool HeaderOnly_) : HeaderOnly(HeaderOnly_) {
  // Atoms that merely hold other atoms share one handler, which descends into them. A type with no
  // handler is stepped over together with its contents.
  for (const char* c : {"stbl", "minf", "edts", "mdia", "udta", "ilst", "wave", "free", "tapt"})
    RegisterAtom(Get32(c), &TMOVReader::DoContainer);
  RegisterAtom(FourCC("moov"), &TMOVReader::DoMoov);
  RegisterAtom(FourCC("mvhd"), &TMOVReader::DoMvhd);
  RegisterAtom(FourCC("trak"), &TMOVReader::DoTrak);
  RegisterAtom(FourCC("enof"), &TMOVReader::DoEnof);
  // With HeaderOnly the tables are not read, so BuildTrackSamples finds them empty and the tracks
  // have no samples. Durations, codecs and picture sizes are still filled.
  if (!HeaderOnly) {
    RegisterAtom(FourCC("stco"), &TMOVReader::DoStco);
    RegisterAtom(FourCC("co64"), &TMOVReader::DoCo64);
    RegisterAtom(FourCC("stsc"), &TMOVReader::DoStsc);
    RegisterAtom(FourCC("stss"), &TMOVReader::DoStss);
    RegisterAtom(FourCC("stsz"), &TMOVReader::DoStsz);
    RegisterAtom(FourCC("stts"), &TMOVReader::DoStts);
    RegisterAtom(FourCC("ctts"), &TMOVReader::DoCtts);
  }
  RegisterAtom(FourCC("stsd"), &TMOVReader::DoStsd);
  RegisterAtom(FourCC("tkhd"), &TMOVReader::DoTkhd);
  RegisterAtom(FourCC("mdhd"), &TMOVReader::DoMdhd);
  RegisterAtom(FourCC("hdlr"), &TMOVReader::DoHdlr);
  RegisterAtom(FourCC("mvex"), &TMOVReader::DoMvex);

  // Malformed files are ordinary input here: nothing is reported, the reader
  // keeps what it could read and IsValid() tells the caller.
  try {
    Stream.OpenRead(FileName);
    FileSize = Stream.Size();
    char type[4] = {};
    if (FileSize >= 8) Stream.ReadAt(4, type, 4);
    if (FileSize >= 8 && std::memcmp(type, "ftyp", 4) == 0) {
      Stream.Seek(0);
      ParseAtoms(FileSize, true);
      // Runs after the whole walk, because the tables of a track may come in any order and the
      // samples need several of them at once.
      BuildSampleTables();
      if (!IsValid()) Problem = "no moov atom";
      // The writer reads the samples in order: read-ahead helps from here on.
      if (!HeaderOnly) ::posix_fadvise(Stream.Handle(), 0, 0, POSIX_FADV_NORMAL);
    } else {
      Problem = FileSize < 8 ? "file too short" : "no ftyp atom at offset 4";
    }
  } catch (const std::exception& e) {
    Problem = e.what();
  } catch (...) {
    Problem = "unreadable";
  }
  // The pointer has a meaning only while the atoms are being walked.
  CurrentTrack = nullptr;
}

void TMOVReader::RegisterAtom(std::uint32_t Type, TMOVAtomHandlerFn Handler) { Handlers.push_back({Type, Handler}); }

// The first registration of a type wins; null tells ParseAtoms to step over the atom.
TMOVAtomHandlerFn TMOVReader::FindAtomHandler(std::uint32_t Type) const {
  for (const TMOVAtomHandler& h : Handlers)
    if (h.AtomType == Type) return h.Handler;
  return nullptr;
}

TMOVReader::TAtomHeader TMOVReader::ReadAtomHeader() {
  TAtomHeader h;
  char b[8];
  Stream.ReadBuffer(b, 8);
  h.Size = Get32(b);
  h.Type = Get32(b + 4);
  // A size of 1 means that the real size follows the type as 64 bits, which makes the header 16
  // bytes long. Size 0 is passed on for ParseAtoms to interpret.
  if (h.Size == 1) {
    h.Size = ReadUInt64();
    h.HeaderSize = 16;
  }
  return h;
}

std::uint8_t TMOVReader::ReadVersion() { return static_cast<std::uint8_t>(ReadUInt32() >> 24); }

std::uint32_t TMOVReader::ReadUInt32() {
  char b[4];
  Stream.ReadBuffer(b, 4);
  return Get32(b);
}

std::uint64_t TMOVReader::ReadUInt64() {
  char b[8];
  Stream.ReadBuffer(b, 8);
  return Get64(b);
}

void TMOVReader::Skip(std::int64_t N) { Stream.Position += N; }

// Reads from Position to EndOffset without moving Position. That is harmless for the walk, since
// ParseAtoms seeks to each atom itself. An empty or negative range gives an empty string, and
// TBody raises on the first field taken from it.
std::string TMOVReader::ReadBody(std::int64_t EndOffset) {
  std::int64_t n = std::max<std::int64_t>(0, EndOffset - Stream.Position);
  std::string s(static_cast<std::size_t>(n), '\0');
  if (n > 0) Stream.ReadAt(Stream.Position, s.data(), s.size());
  return s;
}

// Walks sibling atoms from Position up to EndOffset. On return Position stands where the walk
// ended, which DoMoov uses to measure the moov.
void TMOVReader::ParseAtoms(std::int64_t EndOffset, bool TopLevel) {
  std::int64_t p = Stream.Position;
  if (++Depth > 64) {  // nesting this deep is no real file; it only eats the stack
    --Depth;
    return;
  }
  try {
    while (p + 8 <= EndOffset) {
      Stream.Seek(p);
      TAtomHeader h = ReadAtomHeader();
      std::uint64_t size = h.Size;
      // Size 0: the atom runs to the end of the file, which only the last top-level atom may do.
      if (size == 0 && TopLevel) size = static_cast<std::uint64_t>(EndOffset - p);
      // A size that cannot be right ends this level, because the start of the next atom is then
      // unknown. It also stops a nested size of 0 from looping on the spot.
      if (size < h.HeaderSize || size > static_cast<std::uint64_t>(EndOffset - p)) break;
      std::int64_t end = p + static_cast<std::int64_t>(size);
      if (TMOVAtomHandlerFn fn = FindAtomHandler(h.Type)) {
        Stream.Seek(p + h.HeaderSize);
        // DoMoov needs the offset of the header, while Position already stands behind it. Nested
        // atoms overwrite this field, so it must be read before descending.
        AtomStart = p;
        try {
          (this->*fn)(end);
        } catch (...) {
          // A bad atom stops only its own handler.
        }
      }
      // The next atom is found from the declared size, however much the handler read or wherever
      // it left Position.
      p = end;
    }
  } catch (...) {
  }
  Stream.Seek(p);
  --Depth;
}

void TMOVReader::DoContainer(std::int64_t End) { ParseAtoms(End); }

void TMOVReader::DoMoov(std::int64_t End) {
  if (MoovSize > 0) return;  // a second movie in the file: the first one counts
  InMoov = true;
  // Taken before ParseAtoms, whose child atoms change AtomStart.
  MoovOffset = AtomStart;
  ParseAtoms(End);
  // Counts from the atom's header to the place where the walk of its children ended. WriteHeaders
  // reads this many bytes from MoovOffset.
  MoovSize = Stream.Position - MoovOffset;
  InMoov = false;
}

void TMOVReader::DoMvex(std::int64_t End) {
  // An mvex announces movie fragments, whose samples are described outside the moov. Here the fact
  // is merely noted.
  if (InMoov) Fragmented = true;
}

void TMOVReader::DoMvhd(std::int64_t End) {
  // The cap keeps an atom that claims a vast size from taking that much memory; the fields needed
  // lie near its start.
  std::string d = ReadBody(std::min(End, Stream.Position + kHeaderAtomCap));
  TBody b(d);
  std::uint8_t version = b.U8();
  b.Skip(3);
  std::uint64_t created, duration;
  std::uint32_t scale;
  if (version == 1) {  // 64-bit times in their own layout
    created = b.U64();
    b.Skip(8);
    scale = b.U32();
    duration = b.U64();
  } else {
    created = b.U32();
    b.Skip(4);
    scale = b.U32();
    duration = b.U32();
  }
  Created = QtTime64(created);
  // A scale of 2^31 or more turns negative here and then fails the test for a positive scale
  // below.
  TimeScale = static_cast<std::int32_t>(scale);
  // Limited so that the multiplication by 1000 below cannot overflow.
  Duration = static_cast<std::int64_t>(std::min<std::uint64_t>(duration, std::numeric_limits<std::int64_t>::max() / 1000));
  // A duration of 5400000 at 90000 units per second gives 60000 ms. With a scale of zero
  // DurationMs keeps its value.
  if (TimeScale > 0) DurationMs = Duration * 1000 / TimeScale;
}

void TMOVReader::DoTrak(std::int64_t End) {
  if (!InMoov) return;
  if (Tracks.size() >= kMaxTracks) {
    CurrentTrack = nullptr;  // its tables are passed over
    return;
  }
  Tracks.emplace_back();
  // The handlers of the nested atoms reach their track through this pointer. It is set anew for
  // each trak, since growing Tracks may move the elements.
  CurrentTrack = &Tracks.back();
  ParseAtoms(End);
}

void TMOVReader::DoTkhd(std::int64_t End) {
  if (!CurrentTrack) return;
  TMOVTrack& t = *CurrentTrack;
  std::string d = ReadBody(std::min(End, Stream.Position + kHeaderAtomCap));
  TBody b(d);
  std::uint8_t version = b.U8();
  b.Skip(3);
  // Version 1 has 64-bit times, so 16 bytes go by before the ID instead of 8.
  if (version == 1) {
    b.Skip(16);
    t.ID = static_cast<std::int32_t>(b.U32());
    b.Skip(4);
    // Clearing the top bit keeps the value from turning negative as a signed number.
    t.Duration = static_cast<std::int64_t>(b.U64() & 0x7FFFFFFFFFFFFFFFull);
  } else {
    t.Created = QtTimeToDateTime(b.U32());
    b.Skip(4);
    t.ID = static_cast<std::int32_t>(b.U32());
    b.Skip(4);
    // In a tkhd the duration counts in the movie's time scale. DoMdhd replaces it with the media's
    // own when that is usable.
    t.Duration = b.U32();
  }
  // A size already set by DoEnof is kept.
  if (t.Width == 0 || t.Height == 0) {
    // These 52 bytes are the reserved words, layer, group, volume and matrix. Width and height
    // follow as 16.16 fixed point: 0x07800000 shifted by 16 is 1920.
    b.Skip(52);
    t.Width = static_cast<std::int32_t>(b.U32() >> 16);
    t.Height = static_cast<std::int32_t>(b.U32() >> 16);
  }
}

void TMOVReader::DoEnof(std::int64_t End) {
  if (!CurrentTrack) return;
  std::string d = ReadBody(std::min(End, Stream.Position + kHeaderAtomCap));
  TBody b(d);
  b.Skip(4);
  std::uint32_t w = b.U32() >> 16, h = b.U32() >> 16;
  // Sizes within these bounds replace what the tkhd gave, in whichever order the two atoms come;
  // others are ignored.
  if (w > 0 && w < 9000 && h > 0 && h < 6000) {
    CurrentTrack->Width = static_cast<std::int32_t>(w);
    CurrentTrack->Height = static_cast<std::int32_t>(h);
  }
}

void TMOVReader::DoMdhd(std::int64_t End) {
  if (!CurrentTrack) return;
  TMOVTrack& t = *CurrentTrack;
  std::string d = ReadBody(std::min(End, Stream.Position + kHeaderAtomCap));
  TBody b(d);
  // With an unknown version these defaults stay: the scale becomes 1 and the durations are left
  // untouched.
  std::int64_t scale = 1, duration = -1;
  std::uint8_t version = b.U8();
  b.Skip(3);
  if (version == 0) {
    b.Skip(8);
    scale = b.U32();
    duration = b.U32();
  } else if (version == 1) {
    b.Skip(16);
    scale = b.U32();
    duration = static_cast<std::int64_t>(b.U64() & 0x7FFFFFFFFFFFFFFFull);
  }
  t.TimeScale = static_cast<std::int32_t>(scale);
  if (duration > 0 && t.TimeScale > 0) {
    duration = std::min<std::int64_t>(duration, std::numeric_limits<std::int64_t>::max() / 1000);
    t.DurationMs = duration * 1000 / t.TimeScale;
    // From here on Duration counts in units of TimeScale, which SampleAt and the time sums in this
    // file expect.
    t.Duration = duration;
  }
}

void TMOVReader::DoHdlr(std::int64_t End) {
  if (!CurrentTrack) return;
  std::string d = ReadBody(std::min(End, Stream.Position + kHeaderAtomCap));
  TBody b(d);
  b.Skip(4);
  std::uint32_t component = b.U32(), subtype = b.U32();
  // The data handler (dhlr) names a data reference, not the media kind.
  if (component != FourCC("dhlr")) CurrentTrack->HandlerType = subtype;
}

void TMOVReader::DoStsd(std::int64_t End) {
  if (!CurrentTrack) return;
  TMOVTrack& t = *CurrentTrack;
  if (End - Stream.Position > kDescriptionCap) return;
  std::string d = ReadBody(End);
  // Kept byte for byte from the version field on, because the writer puts it into the output's
  // stsd.
  t.SampleDescription = d;
  TBody b(d);
  b.Skip(8);  // version and flags, entry count
  std::uint32_t entrySize = b.U32();
  std::uint32_t code = b.U32();
  // Folds a to z to upper case one byte at a time, so avc1 and AVC1 are the same codec. Other
  // bytes stay as they are.
  for (int shift = 0; shift < 32; shift += 8) {
    std::uint32_t c = (code >> shift) & 0xFF;
    if (c >= 'a' && c <= 'z') code = (code & ~(0xFFu << shift)) | ((c - 32) << shift);
  }
  char name[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
  t.Codec.assign(name, 4);
  // 1 is video, 2 is audio. An unlisted codec gets 0, and BuildSampleTables then goes by the
  // handler type.
  t.Kind = InList(code, kVideoCodes) ? 1 : InList(code, kAudioCodes) ? 2 : 0;
  // Six reserved bytes and the data reference index come before the fields of the particular
  // media.
  b.Skip(8);
  if (t.Kind == 2 && InList(code, kPcmCodes)) {
    // The sound description says how many bytes one PCM frame takes.
    std::uint16_t version = b.U16();
    b.Skip(6);
    std::uint32_t channels = b.U16(), bits = b.U16();
    b.Skip(8);
    std::uint32_t bpf = 0, spp = 1;
    // Version 1 adds four 32-bit fields: samples per packet, bytes per packet, bytes per frame and
    // bytes per sample. An entry holding them is 16 + 20 + 16 = 52 bytes long.
    if (version == 1 && entrySize >= 52 && b.Left() >= 16) {
      spp = b.U32();
      b.Skip(4);
      bpf = b.U32();
    } else if (version == 0) {
      // A-law and mu-law take one byte per channel whatever the bits field says. Otherwise the
      // bits are rounded up to bytes: 16-bit stereo gives 4 bytes per frame, and 12 bits count as
      // 2 bytes.
      std::uint32_t bytes = (code == FourCC("ALAW") || code == FourCC("ULAW")) ? 1 : (bits + 7) / 8;
      bpf = channels * bytes;
    }
    // Values outside this range are not believed; the track then keeps its former frame sizes.
    if (bpf > 0 && bpf < 65536 && spp > 0 && spp < 65536) {
      t.BytesPerFrame = bpf;
      t.SamplesPerFrame = spp;
    }
  }
}

namespace {
// Entry count of a table atom, bounded by the bytes the atom holds.
std::uint32_t BoundedCount(TBody& b, std::size_t EntrySize) {
  std::uint32_t n = b.U32();
  // An atom that claims a million 4-byte entries but has 400 bytes left gives 100, so the resize
  // that follows stays in proportion to the data.
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, b.Left() / EntrySize));
}
}  // namespace

void TMOVReader::DoStco(std::int64_t End) {
  if (!CurrentTrack) return;
  std::string d = ReadBody(std::min(End, Stream.Position + kTableCap));
  TBody b(d);
  b.Skip(4);
  std::uint32_t n = BoundedCount(b, 4);
  // stco and co64 fill the same vector, and the one that comes later in the file replaces the
  // other.
  auto& v = CurrentTrack->ChunkOffsets;
  v.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) v[i] = b.U32();
}

void TMOVReader::DoCo64(std::int64_t End) {
  if (!CurrentTrack) return;
  std::string d = ReadBody(std::min(End, Stream.Position + kTableCap));
  TBody b(d);
  b.Skip(4);
  std::uint32_t n = BoundedCount(b, 8);
  auto& v = CurrentTrack->ChunkOffsets;
  v.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint64_t o = b.U64();
    // An offset that does not fit becomes -1, which BuildTrackSamples rejects as a negative
    // offset.
    v[i] = o > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? -1 : static_cast<std::int64_t>(o);
  }
}

void TMOVReader::DoStsc(std::int64_t End) {
  if (!CurrentTrack) return;
  std::string d = ReadBody(std::min(End, Stream.Position + kTableCap));
  TBody b(d);
  b.Skip(4);
  std::uint32_t n = BoundedCount(b, 12);
  auto& v = CurrentTrack->ChunkRuns;
  v.clear();
  v.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    TMOVChunkRun r;
    // Chunks count from 1 in the file and from 0 in memory. WriteSampleTable adds the 1 again.
    r.FirstChunk = b.U32() - 1;
    r.SamplesPerChunk = b.U32();
    // The description index is passed over; reading uses the first entry of the stsd.
    b.Skip(4);
    v.push_back(r);
  }
}

void TMOVReader::DoStss(std::int64_t End) {
  if (!CurrentTrack) return;
  std::string d = ReadBody(std::min(End, Stream.Position + kTableCap));
  TBody b(d);
  b.Skip(4);
  std::uint32_t n = BoundedCount(b, 4);
  auto& v = CurrentTrack->KeyFrames;
  v.resize(n);
  // Sample numbers also go from 1-based to 0-based. A zero in the file becomes -1, which
  // BuildTrackSamples skips.
  for (std::uint32_t i = 0; i < n; ++i) v[i] = static_cast<std::int32_t>(b.U32() - 1);
  // Set even when the table is empty. A track without this atom has key frames throughout, so
  // AddFragment searches backwards only when the flag is set.
  CurrentTrack->HasSyncTable = true;
}

void TMOVReader::DoStsz(std::int64_t End) {
  if (!CurrentTrack) return;
  std::string d = ReadBody(std::min(End, Stream.Position + kTableCap));
  TBody b(d);
  b.Skip(4);
  std::uint32_t s = b.U32();
  auto& v = CurrentTrack->SampleSizes;
  if (s > 0) {
    // One element is enough to show that sizes are known. The sample count of the atom is not read
    // here; it follows from the time runs.
    v.assign(1, s);
    CurrentTrack->ConstantSize = s;
    return;
  }
  CurrentTrack->ConstantSize = 0;
  std::uint32_t n = BoundedCount(b, 4);
  v.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) v[i] = b.U32();
}

void TMOVReader::DoStts(std::int64_t End) {
  if (!CurrentTrack) return;
  std::string d = ReadBody(std::min(End, Stream.Position + kTableCap));
  TBody b(d);
  b.Skip(4);
  std::uint32_t n = BoundedCount(b, 8);
  auto& v = CurrentTrack->TimeRuns;
  v.resize(n);
  // A braced list is evaluated from left to right, so the count is read before the delta, as they
  // stand in the file.
  for (std::uint32_t i = 0; i < n; ++i) v[i] = {b.U32(), b.U32()};
}

void TMOVReader::DoCtts(std::int64_t End) {
  if (!CurrentTrack) return;
  std::string d = ReadBody(std::min(End, Stream.Position + kTableCap));
  TBody b(d);
  b.Skip(4);
  std::uint32_t n = BoundedCount(b, 8);
  auto& v = CurrentTrack->CompRuns;
  v.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    v[i].Count = b.U32();
    // Read as signed whatever the atom's version, so negative offsets survive.
    v[i].Offset = static_cast<std::int32_t>(b.U32());
  }
}

void TMOVReader::BuildSampleTables() {
  BytesLeft = FileSize;
  // A file of 1 MB may thus describe up to 64 million samples over its tracks together.
  SamplesLeft = FileSize * kMaxSamplesPerByte;
  for (TMOVTrack& t : Tracks) {
    if (t.Kind == 0) {
      if (t.HandlerType == FourCC("vide")) t.Kind = 1;
      if (t.HandlerType == FourCC("soun")) t.Kind = 2;
    }
    // The earliest known date wins; 0 stands for unknown and is replaced by the first track that
    // has one.
    if (Created == 0)
      Created = t.Created;
    else if (t.Created > 0 && t.Created < Created)
      Created = t.Created;
    // The movie is at least as long as its longest track, even if the mvhd says less.
    if (t.DurationMs > DurationMs) DurationMs = t.DurationMs;
    try {
      BuildTrackSamples(t);
    } catch (...) {
      // Out of memory on an absurd table: the track keeps what was built.
    }
  }
  BytesLeft = 0;
  SamplesLeft = 0;
}

void TMOVReader::BuildTrackSamples(TMOVTrack& T) {
  T.Samples.clear();
  T.SampleCount = 0;
  // Runs with no samples or a first chunk that does not increase say nothing usable.
  std::vector<TMOVChunkRun> runs;
  for (const TMOVChunkRun& r : T.ChunkRuns) {
    if (r.SamplesPerChunk == 0) continue;
    // First chunks 0, 5, 5, 9 leave the runs 0, 5 and 9.
    if (!runs.empty() && r.FirstChunk <= runs.back().FirstChunk) continue;
    runs.push_back(r);
  }
  // Samples need a place, a grouping, a size and a time. If one of these tables is missing, the
  // track stays without samples.
  if (T.ChunkOffsets.empty() || runs.empty() || T.SampleSizes.empty() || T.TimeRuns.empty()) return;

  std::uint64_t n = 0;  // samples the time runs describe, in 64 bits
  for (const TMOVTimeRun& r : T.TimeRuns) n += r.Count;
  // One record per sample would be wasteful here: a minute of sound at 48000 samples per second
  // has 2880000 of them but needs only about 2813 records of 1024.
  const bool grouped = T.ConstantSize > 0 && (T.Kind == 2 || T.ConstantSize < 256);
  if (!grouped && T.ConstantSize == 0) n = std::min<std::uint64_t>(n, T.SampleSizes.size());
  if (!grouped && T.ConstantSize > 0)
    n = std::min<std::uint64_t>(n, static_cast<std::uint64_t>(FileSize) / T.ConstantSize);
  // Sample indexes are 32-bit signed numbers throughout the lookup and copy code.
  n = std::min<std::uint64_t>(n, 0x7FFFFFFF);
  n = std::min<std::uint64_t>(n, static_cast<std::uint64_t>(std::max<std::int64_t>(SamplesLeft, 0)));
  if (!grouped) T.Samples.reserve(static_cast<std::size_t>(n));

  const std::int64_t fileSize = FileSize;
  // What the tracks before this one left of the file's bytes and samples.
  std::int64_t bytesTotal = 0;
  const std::int64_t bytesLimit = BytesLeft;
  // Its destructor charges this track's bytes and samples to the file-wide limits on each way out,
  // including the early returns and an exception, so the next track gets what is left.
  struct TSpend {
    TMOVReader& R;
    std::int64_t& Bytes;
    TMOVTrack& T;
    ~TSpend() {
      R.BytesLeft -= Bytes;
      R.SamplesLeft -= static_cast<std::int64_t>(std::min<std::uint64_t>(T.SampleCount, std::numeric_limits<std::int64_t>::max() / 2));
    }
  } spend{*this, bytesTotal, T};
  // c is the chunk and r its run; t and ct are the time and composition runs. m and cm count the
  // samples already taken from the current t and ct.
  std::size_t c = 0, r = 0, t = 0, ct = 0;
  std::uint64_t m = 0, cm = 0;
  std::int64_t time = 0;
  auto nextTimeRun = [&]() {
    while (t < T.TimeRuns.size() && m >= T.TimeRuns[t].Count) ++t, m = 0;
    // Runs that are used up or have a count of zero are skipped. False means the time table has
    // ended.
    return t < T.TimeRuns.size();
  };
  auto advanceRun = [&]() {
    while (r + 1 < runs.size() && runs[r + 1].FirstChunk <= c) ++r;
  };

  if (!grouped) {
    std::uint64_t f = 0;
    std::int64_t o = T.ChunkOffsets[0];
    for (std::uint64_t k = 0; k < n; ++k) {
      advanceRun();
      // The chunk has given its samples: go on to the next one, whose offset starts afresh, and
      // find the run that covers it.
      if (f >= runs[r].SamplesPerChunk) {
        if (++c >= T.ChunkOffsets.size()) break;
        f = 0;
        o = T.ChunkOffsets[c];
        advanceRun();
      }
      if (!nextTimeRun()) break;
      std::uint32_t size = T.ConstantSize ? T.ConstantSize : T.SampleSizes[static_cast<std::size_t>(k)];
      // The order matters: o is known to lie within the file before it is subtracted. A recording
      // cut short keeps the samples that are wholly there.
      if (o < 0 || o > fileSize || size > fileSize - o) break;  // past the end of the file
      if (bytesTotal + size > bytesLimit) break;
      bytesTotal += size;
      TMOVSample s;
      s.Offset = o;
      s.Time = time;
      s.Size = size;
      s.Duration = T.TimeRuns[t].Delta;
      while (ct < T.CompRuns.size() && cm >= T.CompRuns[ct].Count) ++ct, cm = 0;
      if (ct < T.CompRuns.size()) {
        // Samples beyond the end of the composition table keep the default offset.
        s.CompOffset = T.CompRuns[ct].Offset;
        ++cm;
      }
      T.Samples.push_back(s);
      o += size;
      time += s.Duration;
      ++f;
      ++m;
    }
    T.SampleCount = T.Samples.size();
    // Marked last, when it is known how many samples exist; numbers outside the list are ignored.
    for (std::int32_t k : T.KeyFrames)
      if (k >= 0 && static_cast<std::size_t>(k) < T.Samples.size()) T.Samples[static_cast<std::size_t>(k)].KeyFrame = true;
    return;
  }

  // Constant-size samples (PCM): records of up to 1024 samples within one chunk
  // and one time run, the way players split such chunks into packets.
  std::uint32_t unitSamples = 1, unitBytes = T.ConstantSize;
  // When the table says 1 byte although a frame takes more, the sound description decides: 16-bit
  // stereo has a unit of 1 sample in 4 bytes.
  if (T.ConstantSize == 1 && T.BytesPerFrame > 0) unitSamples = T.SamplesPerFrame, unitBytes = T.BytesPerFrame;
  // Records hold whole packets. With 64 samples per packet the limit stays 1024; with 1536 per
  // packet it becomes one packet, 1536.
  std::uint32_t perRecord = unitSamples > 1 ? std::max(unitSamples, (kRecordSamples / unitSamples) * unitSamples)
                                            : kRecordSamples;
  std::uint64_t left = n;
  for (c = 0; c < T.ChunkOffsets.size() && left > 0; ++c) {
    advanceRun();
    std::int64_t o = T.ChunkOffsets[c];
    std::uint64_t inChunk = std::min<std::uint64_t>(runs[r].SamplesPerChunk, left);
    while (inChunk > 0) {
      if (!nextTimeRun()) return;
      // A record ends where the chunk, the time run or the record size ends, whichever is first,
      // so one offset and one delta describe it.
      std::uint64_t k = std::min<std::uint64_t>({inChunk, T.TimeRuns[t].Count - m, perRecord});
      std::uint32_t delta = T.TimeRuns[t].Delta;
      // Keeps the record's duration, k times delta, within 32 bits: a delta of 10000000 allows at
      // most 429 samples.
      if (delta > 0) k = std::min<std::uint64_t>(k, 0xFFFFFFFFu / delta);
      // With packets of 64 samples in 68 bytes, 1024 samples take 16 * 68 = 1088 bytes. A
      // remainder smaller than a packet still counts as one.
      std::uint64_t bytes = unitSamples > 1 ? std::max<std::uint64_t>(1, k / unitSamples) * unitBytes : k * unitBytes;
      if (bytes > 0x7FFFFFFF || o < 0 || o > fileSize || static_cast<std::int64_t>(bytes) > fileSize - o) return;
      if (static_cast<std::int64_t>(T.SampleCount + k) > SamplesLeft) return;
      bytesTotal += static_cast<std::int64_t>(bytes);
      if (bytesTotal > bytesLimit) {
        // Taken back because the record is not kept, and spend charges bytesTotal on return.
        bytesTotal -= static_cast<std::int64_t>(bytes);
        return;
      }
      TMOVSample s;
      s.Offset = o;
      // Time is that of the record's first sample. SampleAtTime searches records, so a cut in PCM
      // falls on a record boundary.
      s.Time = time;
      s.Size = static_cast<std::uint32_t>(bytes);
      s.Count = static_cast<std::uint32_t>(k);
      s.Duration = static_cast<std::uint32_t>(k * delta);
      T.Samples.push_back(s);
      T.SampleCount += k;
      o += static_cast<std::int64_t>(bytes);
      time += s.Duration;
      m += k;
      inChunk -= k;
      left -= k;
    }
  }
}

void TMOVReader::GetPictureSize(std::int32_t& Width, std::int32_t& Height) const {
  const TMOVTrack* t = FirstVideoTrack();
  Width = t ? t->Width : 0;
  Height = t ? t->Height : 0;
}

const TMOVTrack* TMOVReader::FirstVideoTrack() const {
  for (const TMOVTrack& t : Tracks)
    if (t.Kind == 1) return &t;
  return nullptr;
}

TMOVTrack* TMOVReader::FirstVideoTrack() {
  // The cast only gives back the access this non-const method already has, and keeps the search in
  // one place.
  return const_cast<TMOVTrack*>(static_cast<const TMOVReader*>(this)->FirstVideoTrack());
}


// ---- sample lookup ----------------------------------------------------------------

std::int32_t SampleAtTime(const TMOVTrack& Track, std::int64_t Time) {
  const auto& s = Track.Samples;
  // An empty track also gives 0, so callers must check for samples before using the index.
  if (s.empty() || Time <= s.front().Time) return 0;
  if (Time >= s.back().Time) return static_cast<std::int32_t>(s.size() - 1);
  // Finds the first sample that starts later; the one before it is current at Time. With starts 0,
  // 40 and 80, Time 79 gives index 1 and Time 80 gives index 2.
  auto it = std::upper_bound(s.begin(), s.end(), Time, [](std::int64_t t, const TMOVSample& x) { return t < x.Time; });
  return static_cast<std::int32_t>((it - s.begin()) - 1);
}

std::int32_t SampleAt(const TMOVTrack& Track, Extended Fraction) {
  Extended t = Fraction * static_cast<Extended>(Track.Duration);
  if (!std::isfinite(t)) return 0;
  // Brings the value within the range of a 64-bit integer before it is rounded to one.
  t = std::clamp<Extended>(t, -9e18L, 9e18L);
  return SampleAtTime(Track, RoundHalfEven(t));
}

// ---- writer ---------------------------------------------------------------------

namespace {

void Put32(std::string& Out, std::uint32_t V) {
  char b[4] = {char(V >> 24), char(V >> 16), char(V >> 8), char(V)};
  Out.append(b, 4);
}
void Put64(std::string& Out, std::uint64_t V) {
  Put32(Out, static_cast<std::uint32_t>(V >> 32));
  Put32(Out, static_cast<std::uint32_t>(V));
}
// Overwrites 4 bytes already in the string, without growing it; At + 4 must not exceed its size.
void Set32(std::string& Out, std::size_t At, std::uint32_t V) {
  char b[4] = {char(V >> 24), char(V >> 16), char(V >> 8), char(V)};
  std::memcpy(Out.data() + At, b, 4);
}
void Set64(std::string& Out, std::size_t At, std::uint64_t V) {
  Set32(Out, At, static_cast<std::uint32_t>(V >> 32));
  Set32(Out, At + 4, static_cast<std::uint32_t>(V));
}
// Writes a header with size 0 and returns its position for EndAtom. A position stays valid when
// the string grows, so atoms can be nested freely between the two calls.
std::size_t BeginAtom(std::string& Out, std::uint32_t Type) {
  std::size_t at = Out.size();
  Put32(Out, 0);
  Put32(Out, Type);
  return at;
}
void EndAtom(std::string& Out, std::size_t At) {
  // The size includes the 8-byte header and is 32 bits wide, so atoms built this way must stay
  // below 4 GiB.
  Set32(Out, At, static_cast<std::uint32_t>(Out.size() - At));
}

// One child atom of a block held in memory.
struct TAtomRef {
  // Begin is the header, Body the first byte behind it and End one past the last. They are
  // positions in the string that was scanned and mean nothing for another one.
  std::uint32_t Type = 0;
  std::size_t Begin = 0, Body = 0, End = 0;
};

// The children of Src[Begin, End) with the reader's rules: a size below the
// header, or past the parent, ends the level.
std::vector<TAtomRef> ChildAtoms(const std::string& Src, std::size_t Begin, std::size_t End) {
  std::vector<TAtomRef> v;
  std::size_t p = Begin;
  while (p + 8 <= End) {
    std::uint64_t size = Get32(Src.data() + p);
    std::uint32_t type = Get32(Src.data() + p + 4);
    std::size_t header = 8;
    if (size == 1) {
      // The 64-bit size must itself lie within the parent before it is read.
      if (p + 16 > End) break;
      size = Get64(Src.data() + p + 8);
      header = 16;
    }
    if (size < header || size > End - p) break;
    v.push_back({type, p, p + header, p + static_cast<std::size_t>(size)});
    p += static_cast<std::size_t>(size);
  }
  return v;
}

std::int64_t Rescale(std::int64_t V, std::int64_t From, std::int64_t To) {
  // Without two usable scales the value is returned unchanged.
  if (From <= 0 || To <= 0 || From == To) return V;
  // Computed in floating point, so the product cannot overflow: 3000 at 90000 per second becomes
  // 20 at 600 per second.
  return RoundHalfEven(static_cast<Extended>(V) * To / From);
}

// Writes a header atom whose version 0 holds 32-bit times and version 1 64-bit
// ones, patching the duration (and time scale) and switching to version 1 when
// the duration no longer fits 32 bits. Layouts (offsets after the atom header):
//   v0: flags 0, times 4..11, A at 12, B at 16 (32-bit), rest from 20
//   v1: flags 0, times 4..19, A at 20, B at 24 (64-bit), rest from 32
// For mvhd and mdhd, A is the time scale and B the duration. For tkhd, A is the
// track ID and the duration sits behind 4 reserved bytes (see WriteTkhd).
void WriteTimedAtom(std::string& Out, std::uint32_t Type, const std::string& Src, const TAtomRef& A,
                    bool PatchScale, std::int64_t Scale, bool PatchDuration, std::int64_t Duration,
                    std::size_t DurationGap) {
  std::string body = Src.substr(A.Body, A.End - A.Body);
  std::uint8_t version = body.empty() ? 0 : static_cast<std::uint8_t>(body[0]);
  // A gap of 0 puts the duration at 16 or 24. The gap of 4 used for tkhd puts it at 20 or 28.
  const std::size_t v0Dur = 16 + DurationGap, v1Dur = 24 + DurationGap;
  // A body too short for its version is copied unchanged.
  if (version == 0 && body.size() >= v0Dur + 4) {
    if (PatchDuration && Duration > 0xFFFFFFFFll) {
      std::string v1;
      v1 += '\x01';
      v1.append(body, 1, 3);
      // The two 32-bit dates are widened to 64 bits, which moves what follows them by 8 bytes.
      Put64(v1, Get32(body.data() + 4));
      Put64(v1, Get32(body.data() + 8));
      v1.append(body, 12, 4 + DurationGap);  // A and the gap
      Put64(v1, static_cast<std::uint64_t>(Duration));
      // Resume behind the old 4-byte duration; the rest has the same layout in both versions.
      v1.append(body, v0Dur + 4, std::string::npos);
      body = std::move(v1);
      version = 1;
    } else if (PatchDuration) {
      Set32(body, v0Dur, static_cast<std::uint32_t>(std::max<std::int64_t>(0, Duration)));
    }
    // After a switch to version 1 the scale no longer sits at 12. The block below then writes it
    // at 20, as for an atom that was version 1 from the start.
    if (version == 0 && PatchScale) Set32(body, 12, static_cast<std::uint32_t>(Scale));
  }
  if (version == 1 && body.size() >= v1Dur + 8) {
    if (PatchDuration) Set64(body, v1Dur, static_cast<std::uint64_t>(std::max<std::int64_t>(0, Duration)));
    if (PatchScale) Set32(body, 20, static_cast<std::uint32_t>(Scale));
  }
  std::size_t at = BeginAtom(Out, Type);
  Out += body;
  EndAtom(Out, at);
}

// The header is written anew with 8 bytes, even where the source used the 16-byte form.
void CopyAtom(std::string& Out, const std::string& Src, const TAtomRef& A) {
  std::size_t at = BeginAtom(Out, A.Type);
  Out.append(Src, A.Body, A.End - A.Body);
  EndAtom(Out, at);
}

// The formats in which zero bytes mean silence, which LineUpTracks relies on. Unsigned RAW, A-law
// and mu-law are not among them.
bool SignedPcm(const std::string& Codec) {
  return Codec == "SOWT" || Codec == "TWOS" || Codec == "IN24" || Codec == "IN32" || Codec == "FL32" ||
         Codec == "FL64";
}

bool SameFile(int A, int B) {
  struct stat a {}, b {};
  if (::fstat(A, &a) != 0 || ::fstat(B, &b) != 0) return false;
  // Device and inode identify the file itself, so links and other spellings of the path are
  // recognised as well.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

// The limit is kept between 4096 bytes and 64 MiB below 4 GiB. The margin leaves room for the last
// batch and its padding within the 32-bit size of an mdat. The target is opened here but not
// emptied yet.
TMOVWriter::TMOVWriter(const std::string& FileName, std::int64_t Limit)
    : MdatLimit(std::clamp<std::int64_t>(Limit, 4096, 0xFFFFFFFFll - (64ll << 20))) {
  Stream.OpenWrite(FileName);
}

TMOVWriter::~TMOVWriter() { Stream.Close(); }

// Runs once per writer; AddFragment and WriteHeaders both call it, and the first of them empties
// the file. The old contents are lost from this point on.
void TMOVWriter::Start() {
  if (Started) return;
  Stream.Truncate(0);
  Stream.Seek(0);
  std::string ftyp;
  // 24 bytes: size, type, major brand, version and two slots for compatible brands, the second
  // left zero.
  Put32(ftyp, 24);
  Put32(ftyp, FourCC("ftyp"));
  Put32(ftyp, FourCC("qt  "));
  Put32(ftyp, 0);
  Put32(ftyp, FourCC("qt  "));
  Put32(ftyp, 0);
  Stream.WriteBuffer(ftyp.data(), ftyp.size());
  DataEnd = Stream.Position;
  Started = true;
}

void TMOVWriter::OpenMdat() {
  Stream.Seek(DataEnd);
  // A value of zero or more marks an open mdat. MdatData counts its contents without the header.
  MdatStart = DataEnd;
  MdatData = 0;
  // The size stays zero until CloseMdat knows it.
  char h[8] = {0, 0, 0, 0, 'm', 'd', 'a', 't'};
  Stream.WriteBuffer(h, 8);
  DataEnd = Stream.Position;
}

void TMOVWriter::CloseMdat() {
  if (MdatStart < 0) return;
  std::int64_t start = MdatStart;
  // Reset first, so a second call does nothing, also when the write below fails.
  MdatStart = -1;
  if (MdatData == 0) {
    // DataEnd moves back over the 8-byte header, and the next atom overwrites it.
    DataEnd = start;  // an empty mdat is not left behind
  } else {
    char b[4];
    // Includes the header. CopySample starts a new mdat early enough for this to fit 32 bits.
    std::uint32_t size = static_cast<std::uint32_t>(DataEnd - start);
    b[0] = char(size >> 24), b[1] = char(size >> 16), b[2] = char(size >> 8), b[3] = char(size);
    Stream.WriteAt(start, b, 4);
    ++MdatCount;
  }
  Stream.Seek(DataEnd);
}

void TMOVWriter::Preallocate(std::int64_t From, std::int64_t Bytes) {
  if (Bytes <= 0) return;
  // Allocation without zero-filling; where the file system cannot, nothing is
  // done (a zero-filled extension would double the writes on a card).
  if (::fallocate(Stream.Handle(), FALLOC_FL_KEEP_SIZE, From, Bytes) == 0) return;
  int e = errno;
  // A lack of space shows up here, before a long copy begins. Errors other than this and the one
  // below are ignored, and the copy goes ahead without the reservation.
  if (e == ENOSPC)
    throw EWriteError("Not enough free space on the target for \"" + Stream.FileName + "\" (" +
                      std::to_string(Bytes) + " bytes needed)");
  if (e == EFBIG)
    throw EWriteError("Cannot write \"" + Stream.FileName +
                      "\": the file would exceed the largest file size of the target's file system "
                      "(FAT32 holds at most 4 GiB)");
}

void TMOVWriter::CopyBytes(TMOVReader& Reader, std::int64_t Offset, std::int64_t Size) {
  // Copies from an absolute place in the source to Stream.Position, which moves only when the
  // whole run is in place.
  std::int64_t src = Offset, dst = Stream.Position;
  std::size_t left = static_cast<std::size_t>(Size);
  while (left > 0 && UseCopyRange) {
    // The kernel advances the offsets it is given, so it gets copies, and src and dst move by the
    // count it returns.
    loff_t in = src, out = dst;
    ssize_t n = ::copy_file_range(Reader.Stream.Handle(), &in, Stream.Handle(), &out, left, 0);
    if (n > 0) {
      src += n, dst += n, left -= static_cast<std::size_t>(n);
      continue;
    }
    // A return of 0 means the source ended although its tables promised more bytes.
    if (n == 0) throw EReadError("Unexpected end of file \"" + Reader.Stream.FileName + "\"");
    if (errno == EINTR) continue;
    // These errors mean that the call does not work for this pair of files. The plain loop below
    // carries on from the bytes already copied, and the kernel copy is not tried again by this
    // writer.
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF ||
        errno == ETXTBSY || errno == EPERM) {
      UseCopyRange = false;
      break;
    }
    if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) {
      Stream.WriteAt(dst, "", 0);  // no-op: let the plain path word the message
      UseCopyRange = false;
      break;
    }
    throw EReadError("Cannot copy from \"" + Reader.Stream.FileName + "\": " + ErrnoText(errno));
  }
  while (left > 0) {
    std::size_t chunk = std::min<std::size_t>(left, 8u << 20);
    // Twice the request, up to 8 MiB, so slowly growing requests do not enlarge the buffer each
    // time.
    if (Buffer.size() < chunk) Buffer.resize(std::min<std::size_t>(2 * static_cast<std::size_t>(Size), 8u << 20));
    if (Buffer.size() < chunk) Buffer.resize(chunk);
    Reader.Stream.ReadAt(src, Buffer.data(), chunk);
    Stream.WriteAt(dst, Buffer.data(), chunk);
    src += static_cast<std::int64_t>(chunk), dst += static_cast<std::int64_t>(chunk), left -= chunk;
  }
  Stream.Position = dst;
}

// Describes one copied record as a chunk of its own in the output tables. Neighbours with equal
// values are folded into runs, so the tables stay short. The bytes must already be in place,
// because the offset is stored as given.
void TMOVWriter::AppendRecord(TMOVTrack& D, std::int64_t Offset, std::uint32_t Size, std::uint32_t Count,
                              std::uint32_t Delta, bool Key, std::int32_t CompOffset) {
  const std::uint64_t j = D.SampleCount;
  D.ChunkOffsets.push_back(Offset);
  if (D.ConstantSize == 0) D.SampleSizes.push_back(Size);
  const std::uint32_t chunk = static_cast<std::uint32_t>(D.ChunkOffsets.size() - 1);
  // Records of 1024, 1024 and 512 samples give two runs: chunk 0 with 1024 and chunk 2 with 512. A
  // change of description also starts a run.
  if (D.ChunkRuns.empty() || D.ChunkRuns.back().SamplesPerChunk != Count ||
      D.ChunkRuns.back().Description != D.CurrentDescription)
    D.ChunkRuns.push_back({chunk, Count, D.CurrentDescription});
  // A run also ends before its 32-bit count would overflow.
  if (D.TimeRuns.empty() || D.TimeRuns.back().Delta != Delta || D.TimeRuns.back().Count > 0xFFFFFFFFu - Count)
    D.TimeRuns.push_back({0, Delta});
  D.TimeRuns.back().Count += Count;
  if (CompOffset != 0 || !D.CompRuns.empty()) {
    // The table begins with the first offset that is not zero. If 10 samples came before it, they
    // get a run of 10 zeros, so the counts still match the samples.
    if (D.CompRuns.empty() && j > 0) D.CompRuns.push_back({static_cast<std::uint32_t>(j), 0});
    if (D.CompRuns.empty() || D.CompRuns.back().Offset != CompOffset) D.CompRuns.push_back({0, CompOffset});
    D.CompRuns.back().Count += Count;
  }
  // Key frames are numbered by sample, not by chunk; j is the count before this record was added.
  if (Key) D.KeyFrames.push_back(static_cast<std::int32_t>(j));
  D.SampleCount += Count;
  D.Duration += static_cast<std::int64_t>(Count) * Delta;
}

void TMOVWriter::CopySample(TMOVReader& Reader, const TMOVTrack& S, TMOVCopyRange& R) {
  const TMOVSample& s = S.Samples[static_cast<std::size_t>(R.Next)];
  TMOVTrack& D = Tracks[static_cast<std::size_t>(R.DestTrack)];
  std::uint32_t count = std::max<std::uint32_t>(1, s.Count);
  // A record carries the duration of its samples together. Dividing gives the delta of one, which
  // is exact for records built from a single time run.
  std::int64_t d = s.Duration / count;
  std::int64_t comp = s.CompOffset;
  if (S.TimeScale > 0 && D.TimeScale > 0 && S.TimeScale != D.TimeScale) {
    // An output track keeps the scale of its first part; later parts are converted. A delta of 512
    // at 15360 per second becomes 1000 at 30000.
    d = Rescale(d, S.TimeScale, D.TimeScale);
    comp = Rescale(comp, S.TimeScale, D.TimeScale);
  }
  d = std::clamp<std::int64_t>(d, 0, 0xFFFFFFFFll);
  comp = std::clamp<std::int64_t>(comp, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
  // An mdat's 32-bit size must hold the sample too.
  if (MdatData + PendingLen > 0 && MdatData + PendingLen + s.Size + 8 + kPageBytes > 0xFFFFFFFFll) {
    // The pending bytes belong to the old mdat, so they are written before it is closed.
    FlushCopies();
    CloseMdat();
    OpenMdat();
  }
  // Samples that follow each other in the source are copied in one call.
  if (PendingLen > 0 && (PendingReader != &Reader || PendingSrc + PendingLen != s.Offset || PendingLen + s.Size > kBatchBytes))
    FlushCopies();
  if (PendingLen == 0) {
    PendingReader = &Reader;
    // Start of a new run. The tests above and in AddFragment compare later samples with PendingSrc
    // + PendingLen.
    PendingSrc = s.Offset;
  }
  // The target offset assumes no padding; FlushCopies adds it if the run turns out large enough.
  Pending.push_back({R.DestTrack, Stream.Position + PendingLen, s.Offset, s.Size, count, static_cast<std::uint32_t>(d),
                     s.KeyFrame, static_cast<std::int32_t>(comp)});
  PendingLen += s.Size;
  ProgressBytes += s.Size;
  // Seconds on the output's time line. AddFragment compares these values to decide which track is
  // served next.
  R.Time += static_cast<Extended>(d) * count / D.TimeScale;
  ++R.Next;
  // The limit is checked after the sample was taken, so an mdat may exceed it by a sample and the
  // padding.
  if (MdatData + PendingLen >= MdatLimit) {
    FlushCopies();
    CloseMdat();
    OpenMdat();
  }
}

void TMOVWriter::FlushCopies() {
  if (PendingLen == 0) return;
  std::vector<TPendingSample> batch;
  // Pending is emptied before anything can fail, so neither a later flush nor FinishFragment meets
  // these samples again.
  batch.swap(Pending);
  const std::int64_t len = PendingLen;
  PendingLen = 0;
  // Makes source and target agree within the page. Source 10000 and target 5000 give a pad of 904,
  // and 5904 and 10000 both lie 1808 into a page. The second modulo handles a source offset below
  // the target.
  const std::int64_t pad =
      len >= kAlignMinBytes ? ((PendingSrc - DataEnd) % kPageBytes + kPageBytes) % kPageBytes : 0;
  if (pad > 0)
    for (TPendingSample& p : batch) p.Offset += pad;
  // The tables grow only once the bytes are in place, so an error leaves them
  // describing exactly what was copied.
  try {
    Stream.Position = DataEnd + pad;
    CopyBytes(*PendingReader, PendingSrc, len);
    // The disk starts on a large run while the next is copied, so the final
    // sync has less left to wait for. Only a hint.
    if (len >= kAlignMinBytes) ::sync_file_range(Stream.Handle(), DataEnd + pad, len, SYNC_FILE_RANGE_WRITE);
  } catch (...) {
    // Save what can be saved: sample by sample up to the one that fails.
    Stream.Position = DataEnd + pad;
    // The padding lies inside the mdat, so it counts as contents.
    MdatData += pad;
    for (const TPendingSample& p : batch) {
      CopyBytes(*PendingReader, p.Source, p.Size);
      // DataEnd advances per sample, so a half-copied one lies behind it and is cut off by
      // FinishFragment.
      DataEnd = Stream.Position;
      MdatData += p.Size;
      AppendRecord(Tracks[static_cast<std::size_t>(p.Dest)], p.Offset, p.Size, p.Count, p.Delta, p.Key, p.Comp);
    }
    // The first error is passed on even if the copying sample by sample went through.
    throw;
  }
  // CopyBytes left Position behind the run, padding included.
  DataEnd = Stream.Position;
  MdatData += pad + len;
  for (const TPendingSample& p : batch)
    AppendRecord(Tracks[static_cast<std::size_t>(p.Dest)], p.Offset, p.Size, p.Count, p.Delta, p.Key, p.Comp);
}

// Brings file and tables into agreement after a fragment, whether it ended normally, was stopped
// or failed.
void TMOVWriter::FinishFragment() {
  Pending.clear();  // never copied: not described either
  PendingLen = 0;
  CloseMdat();
  Stream.Seek(DataEnd);
  // Bytes behind DataEnd are remains of a broken copy or of an earlier moov.
  if (Stream.Size() != DataEnd) Stream.Truncate(DataEnd);
  for (TMOVTrack& t : Tracks) {
    // Recomputed from the time runs, which are what the output's stts will state.
    std::int64_t sum = 0;
    for (const TMOVTimeRun& r : t.TimeRuns) sum += static_cast<std::int64_t>(r.Count) * r.Delta;
    t.Duration = sum;
    t.DurationMs = t.TimeScale > 0 ? sum * 1000 / t.TimeScale : 0;
    if (t.DurationMs > DurationMs) {
      // The movie header takes scale and length from the longest track, so the three fields change
      // together.
      DurationMs = t.DurationMs;
      TimeScale = t.TimeScale;
      Duration = t.Duration;
    }
  }
}

// Before a later fragment every output track is brought to the end of the
// longest one, so that the parts of a group start in step and drift does not
// add up: the last sample is held longer, or PCM gets silence.
void TMOVWriter::LineUpTracks() {
  Extended end = 0;
  for (const TMOVTrack& t : Tracks)
    if (t.SampleCount > 0 && t.TimeScale > 0) end = std::max(end, static_cast<Extended>(t.Duration) / t.TimeScale);
  // Pictures are held for whole frames only (one picture of odd length makes
  // players guess another frame rate; ffmpeg then drops and doubles pictures),
  // so the common end moves on to the picture track's next frame boundary.
  for (const TMOVTrack& t : Tracks) {
    if (t.Kind != 1 || t.ConstantSize != 0 || t.SampleCount == 0 || t.TimeScale <= 0 || t.TimeRuns.empty() ||
        t.TimeRuns.back().Delta == 0)
      continue;
    const std::int64_t delta = t.TimeRuns.back().Delta;
    // The track's lag behind the common end, in its own time units.
    std::int64_t gap = RoundHalfEven((end - static_cast<Extended>(t.Duration) / t.TimeScale) * t.TimeScale);
    // Rounded up to whole frames: a gap of 2500 with frames of 1000 moves the end by 3000.
    if (gap > 0) end = static_cast<Extended>(t.Duration + (gap + delta - 1) / delta * delta) / t.TimeScale;
    // The first picture track that qualifies sets the grid for the others.
    break;
  }
  for (TMOVTrack& t : Tracks) {
    if (t.SampleCount == 0 || t.TimeScale <= 0 || t.TimeRuns.empty()) continue;
    std::int64_t gap = RoundHalfEven((end - static_cast<Extended>(t.Duration) / t.TimeScale) * t.TimeScale);
    if (gap <= 0) continue;
    if (t.ConstantSize == 0) {
      TMOVTimeRun& last = t.TimeRuns.back();
      if (t.Kind == 1 && last.Delta > 0) {
        // Nearest number of whole frames: with a delta of 1000, a gap of 2500 gives 3000 and a gap
        // of 400 gives none.
        gap = (gap + last.Delta / 2) / last.Delta * last.Delta;  // whole frames, as above
        if (gap <= 0) continue;
      }
      std::int64_t delta = static_cast<std::int64_t>(last.Delta) + gap;
      // Such a delta does not fit the table's 32 bits, so the track stays short.
      if (delta > 0xFFFFFFFFll) continue;
      if (last.Count > 1) {
        // The last sample leaves its run, so only it is held longer: 100 samples of 1000 with a
        // gap of 3000 become 99 of 1000 and one of 4000. The reference last must not be used after
        // the push_back, which may move the runs.
        --last.Count;
        t.TimeRuns.push_back({1, static_cast<std::uint32_t>(delta)});
      } else {
        last.Delta = static_cast<std::uint32_t>(delta);
      }
      t.Duration += gap;
    } else if (SignedPcm(t.Codec) && !(t.ConstantSize == 1 && t.SamplesPerFrame > 1) && t.TimeRuns.back().Delta == 1) {
      // Bytes of silence per sample: the frame size where the table merely says 1, otherwise the
      // constant size.
      std::uint32_t unit = t.ConstantSize == 1 && t.BytesPerFrame > 0 ? t.BytesPerFrame : t.ConstantSize;
      // The silence gets an mdat of its own. None is open here, since the previous fragment closed
      // its last one.
      OpenMdat();
      std::vector<char> zeros(static_cast<std::size_t>(unit) * 1024, 0);
      while (gap > 0) {
        // With a delta of 1, the gap in time units equals the number of samples missing.
        std::uint32_t k = static_cast<std::uint32_t>(std::min<std::int64_t>(gap, 1024));
        std::int64_t offset = Stream.Position;
        Stream.WriteBuffer(zeros.data(), static_cast<std::size_t>(k) * unit);
        // CloseMdat derives the size from DataEnd, so it has to follow each write.
        DataEnd = Stream.Position;
        MdatData += static_cast<std::int64_t>(k) * unit;
        AppendRecord(t, offset, k * unit, k, 1, false, 0);
        gap -= k;
      }
      CloseMdat();
    }
  }
}

// Counts output chunks, one per record, so 1024 grouped PCM samples add 1 and a video picture adds
// 1.
std::int64_t TMOVWriter::SamplesWritten() const {
  std::int64_t n = 0;
  for (const TMOVTrack& t : Tracks) n += static_cast<std::int64_t>(t.ChunkOffsets.size());
  return n;
}

namespace {
// The stsd entry (1-based) of Output whose description Source's samples decode
// with; 0 when a further entry is needed; -1 when they cannot follow (Why says).
std::int32_t DescriptionFor(const TMOVTrack& Output, const TMOVTrack& Source, std::string& Why) {
  // Entry 1 is the output's own description. Added ones start at 2, which is why index k maps to k
  // + 2.
  if (CanFollow(Output, Source, &Why)) return 1;
  for (std::size_t k = 0; k < Output.MoreDescriptions.size(); ++k)
    if (SameDecoding(Output.MoreDescriptions[k], Source.SampleDescription)) return static_cast<std::int32_t>(k + 2);
  // 0 asks AddFragment to append the description; at most 64 can be added. Past that the source is
  // refused.
  if (CanAddDescription(Output, Source) && Output.MoreDescriptions.size() < 64) return 0;
  return -1;
}
}  // namespace

Extended CutBasisSeconds(const TMOVReader& Reader) {
  // The picture's length is what players show as the file's span: an AAC
  // track's priming makes the movie header some 20 ms longer.
  const TMOVTrack* video = Reader.FirstVideoTrack();
  // The end of the last picture, start plus duration, in seconds.
  if (video && !video->Samples.empty() && video->TimeScale > 0)
    return static_cast<Extended>(video->Samples.back().Time + video->Samples.back().Duration) / video->TimeScale;
  Extended movie = static_cast<Extended>(Reader.DurationMs) / 1000;
  if (movie <= 0)  // no usable header durations: the samples tell
    for (const TMOVTrack& t : Reader.Tracks)
      if (!t.Samples.empty() && t.TimeScale > 0)
        movie = std::max(movie, static_cast<Extended>(t.Samples.back().Time + t.Samples.back().Duration) / t.TimeScale);
  return movie;
}

// Works in this order: check the source, fix the start, plan the ranges, line up earlier parts,
// prepare the tracks, copy. It returns false when OnProgress asked to stop; what was copied until
// then stays in the output. Errors raise. Can be called again to append a further part.
bool TMOVWriter::AddFragment(TMOVReader& Reader, bool Video, Extended StartFrac, Extended EndFrac,
                             const TMOVProgressEvent& OnProgress, bool Audio, Extended* ActualStart) {
  if (!Reader.Stream.IsOpen() || !Reader.IsValid())
    throw EReadError("\"" + Reader.Stream.FileName + "\" is not a readable MOV file");
  if (SameFile(Reader.Stream.Handle(), Stream.Handle()))
    throw EFCreateError("The output \"" + Stream.FileName + "\" is the source \"" + Reader.Stream.FileName +
                        "\" itself; choose another output file");
  // Handled before clamping, because a NaN would pass through the clamp. An unusable start means
  // the beginning, an unusable end means the end.
  if (!std::isfinite(StartFrac)) StartFrac = 0;
  if (!std::isfinite(EndFrac)) EndFrac = 1;
  StartFrac = std::clamp<Extended>(StartFrac, 0, 1);
  EndFrac = std::clamp<Extended>(EndFrac, 0, 1);

  // Fractions become seconds once, so that every track is cut at the same
  // moment whatever its own length.
  Extended movie = CutBasisSeconds(Reader);
  Extended startSec = StartFrac * movie, endSec = EndFrac * movie;
  // At the full end each track runs to its own last sample, even one that outlasts the picture.
  const bool toEnd = EndFrac >= 1;

  const TMOVTrack* video = Reader.FirstVideoTrack();
  if (video && !video->Samples.empty() && video->TimeScale > 0) {
    std::int32_t k = SampleAtTime(*video, RoundHalfEven(startSec * video->TimeScale));
    // Decoding can begin only at a key frame, so the start moves back: with key frames at 90 and
    // 120, picture 100 starts the cut at 90. If there is none before it, the chosen picture stays.
    if (video->HasSyncTable && !video->Samples[static_cast<std::size_t>(k)].KeyFrame) {
      for (std::int32_t j = k - 1; j >= 0; --j)
        if (video->Samples[static_cast<std::size_t>(j)].KeyFrame) {
          k = j;
          break;
        }
    }
    // The cut starts where the first picture starts, so the other tracks are
    // taken from that moment, not from somewhere inside the frame.
    startSec = static_cast<Extended>(video->Samples[static_cast<std::size_t>(k)].Time) / video->TimeScale;
  }
  // The caller learns the moment really used, which can be earlier than the one asked for.
  if (ActualStart) *ActualStart = startSec;

  // Plan every range first: a mismatch stops the fragment before anything changes.
  const std::size_t n = Reader.Tracks.size();
  std::vector<TMOVCopyRange> ranges(n);
  std::vector<std::int32_t> dest(n, -1);  // existing output track, or -2: to be created
  std::vector<std::int32_t> entry(n, 1);  // stsd entry in that track; 0: one to be added
  std::vector<bool> claimed(Tracks.size(), false);
  std::vector<std::int32_t> newIds;
  std::int64_t estimate = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const TMOVTrack& s = Reader.Tracks[i];
    TMOVCopyRange& r = ranges[i];
    // Next behind Last marks an empty range, so the tracks skipped below take no part in the copy
    // loop.
    r.First = 0, r.Last = 0, r.Next = 1, r.DestTrack = -1;
    bool wanted = (s.Kind == 1 && Video) || (s.Kind == 2 && Audio);
    if (!wanted || s.Samples.empty() || s.TimeScale <= 0) continue;
    // Tracks of different parts are matched by their ID.
    std::int32_t out = -2;
    for (std::size_t k = 0; k < Tracks.size(); ++k)
      if (Tracks[k].ID == s.ID) out = static_cast<std::int32_t>(k);
    if (out == -2) {
      // Two source tracks with the same ID would end up in one output track, so only the first is
      // taken. claimed does the same for tracks that already exist.
      if (std::find(newIds.begin(), newIds.end(), s.ID) != newIds.end()) continue;
      newIds.push_back(s.ID);
    } else {
      if (claimed[static_cast<std::size_t>(out)]) continue;
      claimed[static_cast<std::size_t>(out)] = true;
      const TMOVTrack& d = Tracks[static_cast<std::size_t>(out)];
      // The output keeps the first part's description; later ones need only
      // decode alike, or differ in the decoder configuration alone (a further entry).
      std::string why;
      entry[i] = DescriptionFor(d, s, why);
      if (entry[i] < 0)
        throw EConvertError("\"" + Reader.Stream.FileName + "\" cannot follow the earlier parts: its " +
                            (s.Kind == 1 ? "video" : "audio") + " track " + std::to_string(s.ID) +
                            " has another format (" + why + ") than the output");
    }
    dest[i] = out;
    r.First = SampleAtTime(s, RoundHalfEven(startSec * s.TimeScale));
    // Last is included in the range, so even a cut of no length copies one sample per track.
    r.Last = toEnd ? static_cast<std::int32_t>(s.Samples.size() - 1) : SampleAtTime(s, RoundHalfEven(endSec * s.TimeScale));
    r.Next = r.First;
    r.Count = std::max(0, r.Last - r.First + 1);
    for (std::int32_t k = r.First; k <= r.Last; ++k) estimate += s.Samples[static_cast<std::size_t>(k)].Size;
  }

  // The planning is done and nothing was refused, so the output may now be changed.
  Start();
  // Done before new tracks are added, so it concerns what earlier fragments wrote.
  if (!Tracks.empty()) LineUpTracks();
  for (std::size_t i = 0; i < n; ++i) {
    if (dest[i] == -1) continue;
    const TMOVTrack& s = Reader.Tracks[i];
    if (dest[i] == -2) {
      // Takes over the format only; offsets, sizes and runs are filled by AppendRecord as samples
      // arrive.
      TMOVTrack t;
      t.ID = s.ID;
      t.TimeScale = s.TimeScale;
      t.Kind = s.Kind;
      t.Codec = s.Codec;
      t.ConstantSize = s.ConstantSize;
      t.SampleDescription = s.SampleDescription;
      t.HasSyncTable = s.HasSyncTable;
      t.BytesPerFrame = s.BytesPerFrame;
      t.SamplesPerFrame = s.SamplesPerFrame;
      t.HandlerType = s.HandlerType;
      Tracks.push_back(std::move(t));
      dest[i] = static_cast<std::int32_t>(Tracks.size() - 1);
    }
    TMOVCopyRange& r = ranges[i];
    // Taken after the push_back above, which may move the tracks, and taken anew in each round.
    TMOVTrack& d = Tracks[static_cast<std::size_t>(dest[i])];
    if (entry[i] == 0) {
      d.MoreDescriptions.push_back(s.SampleDescription);
      // Counted after the push_back: the first added description becomes entry 2.
      entry[i] = static_cast<std::int32_t>(d.MoreDescriptions.size() + 1);
    }
    // AppendRecord stores this number with the chunk runs of this fragment.
    d.CurrentDescription = static_cast<std::uint32_t>(entry[i]);
    r.DestTrack = dest[i];
    r.Base = static_cast<std::int32_t>(d.ChunkOffsets.size());
    // The fragment begins where the track ends so far, in seconds, so the tracks can be compared
    // on one time line.
    r.Time = static_cast<Extended>(d.Duration) / d.TimeScale;
    // The tables take the fragment's samples without growing step by step.
    d.ChunkOffsets.reserve(d.ChunkOffsets.size() + static_cast<std::size_t>(r.Count));
    if (d.ConstantSize == 0) d.SampleSizes.reserve(d.SampleSizes.size() + static_cast<std::size_t>(r.Count));
  }

  FragmentBase.clear();
  for (const TMOVTrack& t : Tracks) FragmentBase.push_back(t.ChunkOffsets.size());
  // Adds an 8-byte header for each mdat the data is expected to need.
  estimate += (estimate / MdatLimit + 1) * 8;
  Preallocate(DataEnd, estimate);
  OpenMdat();

  // Whatever happens in the loop, the mdat is closed and the file cut behind
  // the last sample copied, so the output stays consistent.
  struct TFinish {
    TMOVWriter* W;
    bool Done = false;
    ~TFinish() {
      // On the normal path Done is set before FinishFragment runs, so a failure there does not
      // start it a second time.
      if (Done) return;
      try {
        W->FinishFragment();
      } catch (...) {
        ReportCaughtException();  // the error that brought us here is the one the caller sees
      }
    }
  } finish{this};

  // Progress is reported from the first track that takes part; n means there is none.
  std::size_t progressRange = n;
  for (std::size_t i = 0; i < n; ++i)
    if (ranges[i].DestTrack >= 0) {
      progressRange = i;
      break;
    }
  bool result = true;
  for (;;) {
    std::size_t best = n;
    for (std::size_t i = 0; i < n; ++i) {
      const TMOVCopyRange& r = ranges[i];
      if (r.DestTrack < 0 || r.Next > r.Last) continue;
      // The track furthest behind in time goes next, which interleaves sound and picture.
      if (best == n || r.Time < ranges[best].Time) best = i;
    }
    if (best == n) break;
    if (PendingLen > 0 && PendingReader == &Reader) {
      // A track whose next sample starts right here in the source is preferred, because it extends
      // the pending run without a new copy call. It must not run more than kMaxLeadSeconds ahead
      // of the track chosen above.
      const std::int64_t end = PendingSrc + PendingLen;
      for (std::size_t i = 0; i < n; ++i) {
        const TMOVCopyRange& r = ranges[i];
        if (i == best || r.DestTrack < 0 || r.Next > r.Last || r.Time > ranges[best].Time + kMaxLeadSeconds) continue;
        if (Reader.Tracks[i].Samples[static_cast<std::size_t>(r.Next)].Offset == end) {
          best = i;
          break;
        }
      }
    }
    TMOVCopyRange& r = ranges[best];
    // Asked once per 16 records of that track, starting with its first.
    if (best == progressRange && (r.Next - r.First) % 16 == 0 && OnProgress) {
      if (!OnProgress(r.Time, static_cast<Extended>(r.Next - r.First) / std::max(r.Count, 1))) {
        result = false;
        break;
      }
    }
    CopySample(Reader, Reader.Tracks[best], r);
  }
  // Also runs after a stop by the caller, so samples already taken are written and described.
  FlushCopies();
  finish.Done = true;
  FinishFragment();
  return result;
}

// Writes the moov behind the last mdat. DataEnd stays in front of it, so a later fragment
// overwrites it and WriteHeaders has to be called again after that.
void TMOVWriter::WriteHeaders(TMOVReader& Template) {
  if (!Template.IsValid() || !Template.Stream.IsOpen())
    throw EReadError("\"" + Template.Stream.FileName + "\" has no readable movie header");
  if (SameFile(Template.Stream.Handle(), Stream.Handle()))
    throw EFCreateError("The output \"" + Stream.FileName + "\" is the source itself");
  Start();
  CloseMdat();
  // The template's moov is held in memory whole, and the atoms are rebuilt from it.
  std::string src(static_cast<std::size_t>(Template.MoovSize), '\0');
  Template.Stream.ReadAt(Template.MoovOffset, src.data(), src.size());
  // A generous estimate of the bytes the new tables take, needed before their size is known.
  std::int64_t tables = 0;
  for (const TMOVTrack& t : Tracks)
    tables += 8 * static_cast<std::int64_t>(t.ChunkOffsets.size() + t.ChunkRuns.size() + t.TimeRuns.size() +
                                            t.CompRuns.size()) +
              4 * static_cast<std::int64_t>(t.KeyFrames.size() + t.SampleSizes.size());
  // Near the limit the wider offsets are chosen in advance. The loop below also catches any single
  // offset that does not fit 32 bits.
  UseCo64 = DataEnd + Template.MoovSize + tables + (1 << 20) >= MdatLimit;
  for (const TMOVTrack& t : Tracks)
    for (std::int64_t o : t.ChunkOffsets)
      if (o > 0xFFFFFFFFll) UseCo64 = true;
  std::string moov;
  // RewriteTrak sets it for the tracks it keeps; outside a trak it must be null, as the cases
  // below test it.
  CurrentTrack = nullptr;
  RewriteAtoms(src, 0, src.size(), moov, 0);
  CurrentTrack = nullptr;
  Stream.Seek(DataEnd);
  Stream.WriteBuffer(moov.data(), moov.size());
  MoovBytes = static_cast<std::int64_t>(moov.size());
  // Cuts off what is left of a longer moov from an earlier call.
  Stream.Truncate(Stream.Position);
}

void TMOVWriter::RewriteAtoms(const std::string& Src, std::size_t Begin, std::size_t End, std::string& Out,
                              std::uint32_t Parent) {
  for (const TAtomRef& a : ChildAtoms(Src, Begin, End)) {
    switch (a.Type) {
      case FourCC("moov"):
      case FourCC("mdia"):
      case FourCC("minf"): {
        // A moov is accepted at the top level alone, the other two only below it.
        if ((a.Type == FourCC("moov")) != (Parent == 0)) break;
        if (a.Type != FourCC("moov") && !CurrentTrack) break;  // track atoms outside a kept trak
        if (a.Type == FourCC("mdia") && CurrentTrack) {
          // An edit list hides the delay that composition offsets put before
          // the first picture (B-frames).
          TMOVTrack& t = *CurrentTrack;
          if (!t.CompRuns.empty()) {
            std::int64_t dts = 0, first = std::numeric_limits<std::int64_t>::max();
            std::size_t ti = 0, ci = 0;
            std::uint64_t tm = 0, cm = 0;
            for (std::uint64_t k = 0; k < t.SampleCount && k < 4096; ++k) {
              while (ti < t.TimeRuns.size() && tm >= t.TimeRuns[ti].Count) ++ti, tm = 0;
              while (ci < t.CompRuns.size() && cm >= t.CompRuns[ci].Count) ++ci, cm = 0;
              if (ti >= t.TimeRuns.size() || ci >= t.CompRuns.size()) break;
              // The earliest moment at which a picture is shown: with offsets 2000, 4000 and a
              // delta of 1000 it is 2000, and the edit then starts at media time 2000. The search
              // covers at most the first 4096 samples.
              first = std::min(first, dts + t.CompRuns[ci].Offset);
              dts += t.TimeRuns[ti].Delta;
              ++tm, ++cm;
            }
            if (first > 0 && first != std::numeric_limits<std::int64_t>::max() && TimeScale > 0) {
              // The length of an edit counts in the movie's time scale, its start in the track's
              // own.
              std::int64_t seg = Rescale(std::max<std::int64_t>(0, t.Duration - first), t.TimeScale, TimeScale);
              std::size_t edts = BeginAtom(Out, FourCC("edts"));
              std::size_t elst = BeginAtom(Out, FourCC("elst"));
              // The start is a signed 32-bit field in version 0, hence its smaller bound.
              bool wide = seg > 0xFFFFFFFFll || first > 0x7FFFFFFFll;
              Put32(Out, wide ? 0x01000000u : 0);
              Put32(Out, 1);
              if (wide) {
                Put64(Out, static_cast<std::uint64_t>(seg));
                Put64(Out, static_cast<std::uint64_t>(first));
              } else {
                Put32(Out, static_cast<std::uint32_t>(seg));
                Put32(Out, static_cast<std::uint32_t>(first));
              }
              // Playing rate 1.0 in 16.16 fixed point.
              Put32(Out, 0x00010000u);
              EndAtom(Out, elst);
              EndAtom(Out, edts);
            }
          }
        }
        std::size_t at = BeginAtom(Out, a.Type);
        // The children go between BeginAtom and EndAtom, so the new size reflects what was kept,
        // not the template's size.
        RewriteAtoms(Src, a.Body, a.End, Out, a.Type);
        EndAtom(Out, at);
        break;
      }
      case FourCC("trak"):
        if (Parent == FourCC("moov")) RewriteTrak(Src, a.Body, a.End, Out);
        break;
      case FourCC("mvhd"): {
        if (Parent != FourCC("moov")) break;
        // Before any fragment has set a length, the template's own values stay.
        bool patch = TimeScale > 0 && Duration > 0;
        WriteTimedAtom(Out, a.Type, Src, a, patch, TimeScale, patch, Duration, 0);
        break;
      }
      case FourCC("tkhd"): {
        if (!CurrentTrack) break;
        // A tkhd counts in the movie's scale: 90000 units at 90000 per second become 600 at 600.
        // The mdhd below keeps the track's scale.
        std::int64_t d = CurrentTrack && TimeScale > 0 ? Rescale(CurrentTrack->Duration, CurrentTrack->TimeScale, TimeScale)
                                                       : CurrentTrack ? CurrentTrack->Duration : 0;
        WriteTimedAtom(Out, a.Type, Src, a, false, 0, CurrentTrack != nullptr, d, 4);
        break;
      }
      case FourCC("mdhd"):
        if (CurrentTrack)
          WriteTimedAtom(Out, a.Type, Src, a, true, CurrentTrack->TimeScale, true, CurrentTrack->Duration, 0);
        break;
      case FourCC("tapt"):
      case FourCC("hdlr"):
      case FourCC("vmhd"):
      case FourCC("smhd"):
      case FourCC("dinf"):
        if (CurrentTrack) CopyAtom(Out, Src, a);
        break;
      case FourCC("stbl"): {
        if (!CurrentTrack) break;
        bool stss = false;
        // Cleared so that a table without an stsd does not take over that of the previous track.
        TemplateStsd.clear();
        for (const TAtomRef& c : ChildAtoms(Src, a.Body, a.End)) {
          if (c.Type == FourCC("stss")) stss = true;
          if (c.Type == FourCC("stsd")) TemplateStsd = Src.substr(c.Body, c.End - c.Body);
        }
        // The template's tables describe its own file, so they are replaced whole by those of the
        // copied samples.
        WriteSampleTable(Out, stss);
        break;
      }
      default:
        break;  // edts, udta, meta, free and all else are left out
    }
  }
}

void TMOVWriter::RewriteTrak(const std::string& Src, std::size_t Begin, std::size_t End, std::string& Out) {
  CurrentTrack = nullptr;
  for (const TAtomRef& c : ChildAtoms(Src, Begin, End)) {
    // The ID must be known before anything is written, so the tkhd is looked up first, wherever it
    // stands in the trak.
    if (c.Type != FourCC("tkhd") || c.End - c.Body < 24) continue;
    std::uint8_t version = static_cast<std::uint8_t>(Src[c.Body]);
    // Version and flags take 4 bytes and the two dates 8 or 16, so the ID sits at 12 or 20.
    std::size_t idAt = c.Body + (version == 1 ? 20 : 12);
    if (idAt + 4 > c.End) break;
    std::int32_t id = static_cast<std::int32_t>(Get32(Src.data() + idAt));
    for (TMOVTrack& t : Tracks)
      if (t.ID == id) CurrentTrack = &t;
    break;
  }
  if (!CurrentTrack) return;  // no output track: the whole trak goes
  std::size_t at = BeginAtom(Out, FourCC("trak"));
  // Second pass over the same children, now with CurrentTrack set.
  RewriteAtoms(Src, Begin, End, Out, FourCC("trak"));
  EndAtom(Out, at);
  CurrentTrack = nullptr;
}

void TMOVWriter::WriteSampleTable(std::string& Out, bool TemplateHadStss) {
  const TMOVTrack& t = *CurrentTrack;
  std::size_t stbl = BeginAtom(Out, FourCC("stbl"));
  std::size_t at = BeginAtom(Out, FourCC("stsd"));
  // The description of the samples actually copied (it is the template's when
  // the template's part was the first), and the entries parts added.
  const std::string& first = t.SampleDescription.empty() ? TemplateStsd : t.SampleDescription;
  if (t.MoreDescriptions.empty() || first.size() < 8) {
    Out += first;
  } else {
    // Keeps version and flags, puts in the new entry count and then lines up the entries. Each
    // added description loses its own 8 bytes of version and count.
    Out += first.substr(0, 4);
    Put32(Out, static_cast<std::uint32_t>(1 + t.MoreDescriptions.size()));
    Out += first.substr(8);
    for (const std::string& d : t.MoreDescriptions) Out += d.substr(8);
  }
  EndAtom(Out, at);

  at = BeginAtom(Out, FourCC("stts"));
  Put32(Out, 0);
  Put32(Out, static_cast<std::uint32_t>(t.TimeRuns.size()));
  for (const TMOVTimeRun& r : t.TimeRuns) Put32(Out, r.Count), Put32(Out, r.Delta);
  EndAtom(Out, at);

  if (!t.CompRuns.empty()) {
    bool negative = false;
    // Negative offsets need version 1 of the ctts, where the field is signed.
    for (const TMOVCompRun& r : t.CompRuns) negative |= r.Offset < 0;
    at = BeginAtom(Out, FourCC("ctts"));
    Put32(Out, negative ? 0x01000000u : 0);
    Put32(Out, static_cast<std::uint32_t>(t.CompRuns.size()));
    for (const TMOVCompRun& r : t.CompRuns) Put32(Out, r.Count), Put32(Out, static_cast<std::uint32_t>(r.Offset));
    EndAtom(Out, at);
  }

  if (TemplateHadStss) {
    at = BeginAtom(Out, FourCC("stss"));
    Put32(Out, 0);
    Put32(Out, static_cast<std::uint32_t>(t.KeyFrames.size()));
    // Back to the file's numbering from 1.
    for (std::int32_t k : t.KeyFrames) Put32(Out, static_cast<std::uint32_t>(k) + 1);
    EndAtom(Out, at);
  }

  at = BeginAtom(Out, FourCC("stsc"));
  Put32(Out, 0);
  std::vector<TMOVChunkRun> runs = t.ChunkRuns;
  // A track without samples still gets one run, so the table is not empty.
  if (runs.empty()) runs.push_back({0, 1});
  Put32(Out, static_cast<std::uint32_t>(runs.size()));
  for (const TMOVChunkRun& r : runs) Put32(Out, r.FirstChunk + 1), Put32(Out, r.SamplesPerChunk), Put32(Out, r.Description);
  EndAtom(Out, at);

  at = BeginAtom(Out, FourCC("stsz"));
  Put32(Out, 0);
  if (t.ConstantSize > 0) {
    // With a constant size the table holds just the size and the count; the list of sizes is left
    // out.
    Put32(Out, t.ConstantSize);
    Put32(Out, static_cast<std::uint32_t>(t.SampleCount));
  } else {
    Put32(Out, 0);
    Put32(Out, static_cast<std::uint32_t>(t.SampleSizes.size()));
    for (std::uint32_t s : t.SampleSizes) Put32(Out, s);
  }
  EndAtom(Out, at);

  // The type must match the width of the entries below: 8 bytes in co64, 4 in stco. UseCo64 was
  // settled in WriteHeaders before the first track was written.
  at = BeginAtom(Out, UseCo64 ? FourCC("co64") : FourCC("stco"));
  Put32(Out, 0);
  Put32(Out, static_cast<std::uint32_t>(t.ChunkOffsets.size()));
  for (std::int64_t o : t.ChunkOffsets) {
    if (UseCo64)
      Put64(Out, static_cast<std::uint64_t>(o));
    else
      Put32(Out, static_cast<std::uint32_t>(o));
  }
  EndAtom(Out, at);
  EndAtom(Out, stbl);
}

}  // namespace kamvor
