// QuickTime / MP4 container: a reader of the header and sample tables, and a
// writer that copies a time range of one or more files into a new file without
// re-encoding.
//
// Plain C++ without Qt, so that kamvor-cli and the tests can use it headless.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/UnitUtils.h"

namespace kamvor {

// A file opened for positional reads (and writes, for the writer). Others may
// read and write the file meanwhile. Reads that come up short raise EReadError.
class TMOVStream {
 public:
  TMOVStream() = default;
  ~TMOVStream();
  TMOVStream(const TMOVStream&) = delete;
  TMOVStream& operator=(const TMOVStream&) = delete;

  // Raise EFOpenError / EFCreateError with the system's reason.
  void OpenRead(const std::string& FileName);
  void OpenWrite(const std::string& FileName);
  void Close();
  bool IsOpen() const { return Fd >= 0; }
  int Handle() const { return Fd; }

  std::int64_t Position = 0;
  std::int64_t Size() const;  // current size of the file (fstat)

  void Seek(std::int64_t Pos) { Position = Pos; }
  void ReadBuffer(void* Data, std::size_t Count);  // at Position, which advances
  void ReadAt(std::int64_t Offset, void* Data, std::size_t Count) const;
  void WriteBuffer(const void* Data, std::size_t Count);  // at Position, which advances
  void WriteAt(std::int64_t Offset, const void* Data, std::size_t Count);
  void Truncate(std::int64_t NewSize);

  std::string FileName;

 private:
  int Fd = -1;
};

struct TMOVSample {
  std::int64_t Offset = 0;     // file offset of the first byte
  std::int64_t Time = 0;       // decode time in media units
  std::uint32_t Size = 0;      // bytes
  std::uint32_t Duration = 0;  // media units
  // Only meaningful when the track has a sync-sample table (stss): without one,
  // QuickTime treats every sample as a key frame, but none is marked here.
  bool KeyFrame = false;
  // Samples in this record: 1, except for tracks with one constant sample size
  // (PCM audio), whose records are runs of up to 1024 samples of one chunk.
  std::uint32_t Count = 1;
  std::int32_t CompOffset = 0;  // composition offset (ctts), media units
};

struct TMOVChunkRun {
  std::uint32_t FirstChunk = 0;  // 0-based
  std::uint32_t SamplesPerChunk = 0;
  std::uint32_t Description = 1;  // the writer's stsd entry of these chunks, 1-based
};

struct TMOVTimeRun {
  std::uint32_t Count = 0;
  std::uint32_t Delta = 0;
};

struct TMOVCompRun {
  std::uint32_t Count = 0;
  std::int32_t Offset = 0;
};

struct TMOVTrack {
  std::int32_t ID = 0;
  std::int64_t DurationMs = 0;
  std::int64_t Duration = 0;
  std::int32_t TimeScale = 0;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::string Codec;
  std::uint8_t Kind = 0;  // 1 video, 2 audio, 0 anything else
  TDateTime Created = 0;
  std::vector<TMOVSample> Samples;
  std::vector<std::int64_t> ChunkOffsets;
  std::vector<TMOVChunkRun> ChunkRuns;
  std::vector<std::int32_t> KeyFrames;  // 0-based sample numbers
  std::vector<std::uint32_t> SampleSizes;
  std::vector<TMOVTimeRun> TimeRuns;

  // Beyond the classic fields:
  std::vector<TMOVCompRun> CompRuns;  // ctts
  std::uint32_t ConstantSize = 0;     // stsz common size; 0 when sizes are listed
  std::uint32_t HandlerType = 0;      // hdlr subtype ('vide', 'soun', ...), as stored
  bool HasSyncTable = false;          // an stss atom was present
  std::string SampleDescription;      // the stsd atom's contents, byte for byte
  std::uint64_t SampleCount = 0;      // samples the records of Samples hold
  std::uint32_t BytesPerFrame = 0;    // PCM-style audio: bytes of one record unit
  std::uint32_t SamplesPerFrame = 1;  // and the samples (PCM frames) in it

  // The writer's further stsd entries (each an stsd body of one entry), for
  // parts whose decoder configuration differs, and the entry of the part
  // being copied.
  std::vector<std::string> MoreDescriptions;
  std::uint32_t CurrentDescription = 1;
};

class TMOVBaseFile {
 public:
  TMOVStream Stream;
  std::vector<TMOVTrack> Tracks;
  TMOVTrack* CurrentTrack = nullptr;
  std::int32_t TimeScale = 0;
  std::int64_t Duration = 0;
  std::int64_t DurationMs = 0;
  TDateTime Created = 0;
};

class TMOVReader;
using TMOVAtomHandlerFn = void (TMOVReader::*)(std::int64_t EndOffset);

struct TMOVAtomHandler {
  std::uint32_t AtomType = 0;  // the four type bytes as stored, read big-endian
  TMOVAtomHandlerFn Handler = nullptr;
};

// 0 for 0, 1 and 4294967295; otherwise MovEpoch + Seconds / 86400 (no zone applied).
TDateTime QtTimeToDateTime(std::uint32_t Seconds);

// Four-character code as a big-endian number.
constexpr std::uint32_t FourCC(const char (&s)[5]) {
  return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
         (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

class TMOVReader : public TMOVBaseFile {
 public:
  // Never raises: IsValid() tells whether the file could be used.
  TMOVReader(const std::string& FileName, bool HeaderOnly);
  static std::unique_ptr<TMOVReader> Create(const std::string& FileName, bool HeaderOnly) {
    return std::make_unique<TMOVReader>(FileName, HeaderOnly);
  }

  std::vector<TMOVAtomHandler> Handlers;
  bool InMoov = false;
  std::int64_t MoovOffset = 0;
  std::int64_t MoovSize = 0;
  bool HeaderOnly = true;
  bool Fragmented = false;  // moov has an mvex: the samples live in moof atoms
  std::string Problem;      // why the file is not valid, for tools and tests

  bool IsValid() const { return MoovSize > 0; }
  void GetPictureSize(std::int32_t& Width, std::int32_t& Height) const;
  const TMOVTrack* FirstVideoTrack() const;
  TMOVTrack* FirstVideoTrack();

  // Stream primitives, on Stream at its position.
  struct TAtomHeader {
    std::uint64_t Size = 0;  // whole atom, header included; 0 = to the end of the file
    std::uint32_t Type = 0;
    std::uint32_t HeaderSize = 8;
  };
  TAtomHeader ReadAtomHeader();  // follows the 64-bit form (size 1)
  std::uint8_t ReadVersion();
  std::uint32_t ReadUInt32();
  std::uint64_t ReadUInt64();
  void Skip(std::int64_t N);

 private:
  void RegisterAtom(std::uint32_t Type, TMOVAtomHandlerFn Handler);
  TMOVAtomHandlerFn FindAtomHandler(std::uint32_t Type) const;
  void ParseAtoms(std::int64_t EndOffset, bool TopLevel = false);
  void BuildSampleTables();
  void BuildTrackSamples(TMOVTrack& T);
  std::string ReadBody(std::int64_t EndOffset);  // the rest of the current atom

  void DoContainer(std::int64_t End);
  void DoMoov(std::int64_t End);
  void DoMvhd(std::int64_t End);
  void DoTrak(std::int64_t End);
  void DoTkhd(std::int64_t End);
  void DoEnof(std::int64_t End);
  void DoMdhd(std::int64_t End);
  void DoHdlr(std::int64_t End);
  void DoStsd(std::int64_t End);
  void DoStco(std::int64_t End);
  void DoCo64(std::int64_t End);
  void DoStsc(std::int64_t End);
  void DoStss(std::int64_t End);
  void DoStsz(std::int64_t End);
  void DoStts(std::int64_t End);
  void DoCtts(std::int64_t End);
  void DoMvex(std::int64_t End);

  std::int64_t FileSize = 0;
  // While the sample tables are built: the file's sample bytes and samples not
  // yet taken by earlier tracks.
  std::int64_t BytesLeft = 0;
  std::int64_t SamplesLeft = 0;
  std::int64_t AtomStart = 0;  // header offset of the atom whose handler runs
  int Depth = 0;
};

// Output seconds and progress 0..1 of the fragment; false cancels.
using TMOVProgressEvent = std::function<bool(Extended Time, Extended Progress)>;

struct TMOVCopyRange {
  std::int32_t First = 0;
  std::int32_t Last = 0;
  std::int32_t Next = 0;
  std::int32_t Base = 0;
  std::int32_t Count = 0;
  Extended Time = 0;
  std::int32_t DestTrack = -1;
};

// The index of the sample whose decode time covers Round(Fraction x Duration);
// 0 before the first, the last at or after the last. The track needs samples.
std::int32_t SampleAt(const TMOVTrack& Track, Extended Fraction);
// The same for a time in media units.
std::int32_t SampleAtTime(const TMOVTrack& Track, std::int64_t Time);

// The length in seconds that AddFragment's fractions are fractions of: the
// video track's, else the movie's.
Extended CutBasisSeconds(const TMOVReader& Reader);

class TMOVWriter : public TMOVBaseFile {
 public:
  static constexpr std::int64_t DefaultMdatLimit = 1'900'000'000;

  // Opens (creating) FileName for writing. The file is emptied and the ftyp
  // written only when the first fragment has been checked against it, so a
  // source given as the output by mistake is not harmed. Raises EFCreateError.
  explicit TMOVWriter(const std::string& FileName, std::int64_t MdatLimit = DefaultMdatLimit);
  static std::unique_ptr<TMOVWriter> Create(const std::string& FileName) {
    return std::make_unique<TMOVWriter>(FileName);
  }
  ~TMOVWriter();

  std::vector<std::uint8_t> Buffer;

  // Copies the range StartFrac..EndFrac (fractions of CutBasisSeconds) of the
  // video and/or audio tracks. The start moves back to the
  // key frame at or before it; ActualStart receives that start in seconds of
  // the source. Returns false when OnProgress cancelled. Errors raise, and leave
  // the output consistent: what was copied stays, with its tables.
  bool AddFragment(TMOVReader& Reader, bool Video, Extended StartFrac, Extended EndFrac,
                   const TMOVProgressEvent& OnProgress, bool Audio, Extended* ActualStart = nullptr);
  // Appends the moov rebuilt from Template and cuts the file there.
  void WriteHeaders(TMOVReader& Template);

  std::int64_t SamplesWritten() const;  // records copied so far, all tracks
  std::int64_t MdatCount = 0;           // mdat atoms written
  std::int64_t MoovBytes = 0;           // size of the moov written by WriteHeaders
  // Per output track, the records (chunks) it held when the last fragment's
  // copying began: where that part starts in the output.
  std::vector<std::uint64_t> FragmentBase;

 private:
  void Start();
  void OpenMdat();
  void CloseMdat();
  void CopySample(TMOVReader& Reader, const TMOVTrack& Source, TMOVCopyRange& R);
  void AppendRecord(TMOVTrack& D, std::int64_t Offset, std::uint32_t Size, std::uint32_t Count,
                    std::uint32_t Delta, bool Key, std::int32_t CompOffset);
  void FinishFragment();
  void LineUpTracks();
  void RewriteAtoms(const std::string& Src, std::size_t Begin, std::size_t End, std::string& Out,
                    std::uint32_t Parent);
  void RewriteTrak(const std::string& Src, std::size_t Begin, std::size_t End, std::string& Out);
  void WriteSampleTable(std::string& Out, bool TemplateHadStss);
  void CopyBytes(TMOVReader& Reader, std::int64_t Offset, std::int64_t Size);
  void FlushCopies();
  void Preallocate(std::int64_t From, std::int64_t Bytes);

  std::int64_t MdatLimit;
  bool Started = false;
  std::int64_t MdatStart = -1;
  std::int64_t MdatData = 0;
  std::int64_t DataEnd = 0;  // end of the sample data written so far
  bool UseCopyRange = true;
  std::int64_t ProgressBytes = 0;
  bool UseCo64 = false;
  // Samples planned but not yet copied (adjacent in one source).
  struct TPendingSample {
    std::int32_t Dest;
    std::int64_t Offset, Source;
    std::uint32_t Size, Count, Delta;
    bool Key;
    std::int32_t Comp;
  };
  std::vector<TPendingSample> Pending;
  TMOVReader* PendingReader = nullptr;
  std::int64_t PendingSrc = 0, PendingLen = 0;
  std::string TemplateStsd;
};

}  // namespace kamvor
