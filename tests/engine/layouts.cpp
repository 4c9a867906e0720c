/*
 * Builds a table of byte sequences, each a wave file layout set in or beside other bytes, paired
 * with the text two scanning rules are expected to give for it. Small helpers assemble chunks into
 * whole waves, and Layouts() joins these with filler, cuts them short, or copies one wave into the
 * audio of another. A few rows are spelled out in hex instead. Offsets and lengths in the expected
 * text are worked out by hand from the sizes of the pieces, so changing a helper, a default
 * argument or a filler length shifts the numbers in many rows.
 */
#include "layouts.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace tavrolin::testing {

namespace {

// The fixtures of the layouts found in the field, as they were reported.
Bytes FromHex(std::string_view hex) {
  // Expects bare digit pairs with no spaces or prefix. The literals passed in are split over
  // several source lines, but the compiler joins adjacent literals first, so a split may fall
  // anywhere, even inside a chunk.
  Bytes bytes;
  // Testing i + 1 against the size keeps the two-digit read within the string: a lone last digit
  // is dropped, and an empty string gives no bytes. Writing it as size() - 1 would wrap around for
  // an empty string. For "5249" the loop runs at i = 0 and i = 2 and yields 0x52, 0x49. A pair
  // that doesn't start with a hex digit makes std::stoi throw, so a typing error of that kind ends
  // the caller with an exception.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

}  // namespace

// Cuts out count bytes from offset on, with no clamping: both must be non-negative and offset +
// count may not exceed the size, or the iterators leave the vector. A count of 0 gives an empty
// result. Slice(pcm, 0, 300) keeps the first 300 of 444 bytes, which is why that row expects 144
// to be missing.
Bytes Slice(const Bytes& bytes, std::int64_t offset, std::int64_t count) {
  // The end iterator is exclusive, and the result is a copy, so the source stays whole for the
  // other rows that use it.
  return Bytes(bytes.begin() + offset, bytes.begin() + offset + count);
}

// Chunks of the layouts.
Bytes Fmt16(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  // The leading 1 is the WAVE format tag for PCM. The body is 16 bytes, 24 with the chunk header.
  // With the default 2 channels of 16 bits a frame is 4 bytes, which the row with both sizes as
  // placeholders depends on: 103 bytes lie before the next tag, and whole frames make that 100.
  return Chunk("fmt ", FmtBody(1, channels, rate, bits));
}
// Takes 8 + count bytes, plus a pad byte when count is odd: Data(101) adds 110 to the 169 of the
// odd chunks row. Rows that need a missing pad or a false size call Chunk directly, since neither
// can be asked for here.
Bytes Data(std::size_t count, std::uint8_t seed) { return Chunk("data", Audio(count, seed)); }
// For an even count the wave is count + 44 bytes long: 12 for the form header, 24 for the format
// chunk and 8 for the data header. Pcm(400) is therefore 444 bytes, and its RIFF size field holds
// 436, as that field leaves out its own first 8 bytes.
Bytes Pcm(std::size_t count, std::uint8_t seed) {
  return RiffForm("RIFF", "WAVE", {Fmt16(), Data(count, seed)});
}

// Thirteen bytes, hence the @13 in the rows that start with it, and audio from offset 57 on when a
// 44-byte header follows. It must stay free of 0x52: the row that puts an "R" ahead of a wave
// shows the legacy rule then writing nothing, so such a byte here would spoil the legacy text of
// other rows.
const Bytes kBefore = Filler(13, 1);
// The length counts wherever a wave reaches beyond its own bytes. In the row for RF64 without
// ds64, the 80 audio bytes and these 40 make the guessed 120; in the row with a size 8 too large,
// the declared 152 bytes take in the first 8 of these.
const Bytes kAfter = Filler(40, 3);

std::vector<Layout> Layouts() {
  // Shared by several rows, so its 444 bytes show up in many offsets: of two copies in a row, the
  // second starts at 13 + 444 = 457.
  const Bytes pcm = Pcm(400);
  // cbSize 22, valid bits, channel mask, then the PCM sub-format's GUID.
  const Bytes extensibleExtra =
      Concat({Number(22, 2), Number(24, 2), Number(3, 4), Number(1, 2),
              Bytes{0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}});
  // The first two bytes give the count of those that follow, so the 32 has to match the filler's
  // length. The format body becomes 16 + 34 = 50 bytes, and the wave 12 + 58 + 12 + 264 = 346.
  const Bytes adpcmExtra = Concat({Number(32, 2), Filler(32, 7)});
  // 144 bytes long, with a seed other than the outer audio's, so the two don't share the same
  // audio pattern.
  const Bytes inner = Pcm(100, 9);
  Bytes outerAudio = Audio(600, 4);
  // Overwrites audio in place, so the outer wave keeps its length of 644. The outer audio starts
  // at 57, which puts the inner wave at 257. It ends 344 bytes into the 600, so it lies wholly
  // inside.
  std::copy(inner.begin(), inner.end(), outerAudio.begin() + 200);
  // A RIFX wave in the audio of a RIFF one.
  Bytes outerRifxAudio = Audio(600, 4);
  // Both the form and its chunks need Order::Big, or the sizes would contradict the tag. The -1
  // isn't written as a size: the rows expect the real length, 12 + 24 + 8 + 64 = 108, as declared.
  const Bytes innerRifx = RiffForm("RIFX", "WAVE",
                                   {Chunk("fmt ", FmtBody(1, 1, 8000, 8, Order::Big), Order::Big),
                                    Chunk("data", Audio(64), Order::Big)},
                                   -1, Order::Big);
  // Lands at 57 + 100 = 157 in the finished data. The outer wave ends at 657, where that row
  // places the next one.
  std::copy(innerRifx.begin(), innerRifx.end(), outerRifxAudio.begin() + 100);
  // A header copied into the audio whose data chunk runs on past the outer wave.
  Bytes copiedAudio = Audio(300, 5);
  // The data chunk has an empty body but claims 200 bytes, so only 44 bytes exist here while the
  // wave is expected to be 244 long.
  const Bytes copied =
      RiffForm("RIFF", "WAVE", {Fmt16(), Chunk("data", {}, Order::Little, true, 200)});
  // std::copy doesn't grow the vector, so 250 + 44 must stay within the 300. The copied header
  // lands at 57 + 250 = 307, and its 244 bytes run to 551, past the outer wave's end at 357. That
  // row adds 200 more audio bytes behind the outer wave so that the claimed data is there to be
  // found.
  std::copy(copied.begin(), copied.end(), copiedAudio.begin() + 250);
  // Each row holds a label, the data, the legacy text and the thorough text, and an empty text
  // means no wave is expected. The number after @ is the wave's offset, the next its length. A
  // declared length is the RIFF size plus 8, so a size of 0x7FFFFFF0 gives 2147483640 under the
  // legacy rule. Only 184 bytes remain from offset 13 on, which leaves 2147483456 padded. The rows
  // given whole in hex have no filler ahead and start at @0. Wave numbers count what a rule
  // writes, so one wave may be numbered differently in the two texts.
  return {
      {"plain PCM", Concat({kBefore, pcm, kAfter}), "Wav00001.WAV @13 444\n",
       "Wav00001.WAV @13 444 declared found\n"},
      {"extensible",
       Concat(
           {kBefore,
            RiffForm("RIFF", "WAVE",
                     {Chunk("fmt ", FmtBody(0xFFFE, 2, 48000, 24, Order::Little, extensibleExtra)),
                      Data(300)}),
            kAfter}),
       "Wav00001.WAV @13 368\n", "Wav00001.WAV @13 368 declared found\n"},
      {"MS ADPCM with its extra bytes",
       Concat({kBefore,
               RiffForm("RIFF", "WAVE",
                        {Chunk("fmt ", FmtBody(2, 1, 22050, 4, Order::Little, adpcmExtra)),
                         Chunk("fact", Number(1000, 4)), Data(256)}),
               kAfter}),
       "Wav00001.WAV @13 346\n", "Wav00001.WAV @13 346 declared found\n"},
      {"LIST before fmt",
       Concat({kBefore,
               RiffForm("RIFF", "WAVE",
                        {Chunk("LIST", Concat({Text("INFOINAM"), Number(4, 4), Text("Song")})),
                         Fmt16(), Data(100)}),
               kAfter}),
       "", "Wav00001.WAV @13 168 declared chunks-before-fmt\n"},
      {"JUNK and bext before fmt",
       Concat({kBefore,
               RiffForm(
                   "RIFF", "WAVE",
                   {Chunk("JUNK", Filler(28)), Chunk("bext", Filler(602, 1)), Fmt16(), Data(100)}),
               kAfter}),
       "", "Wav00001.WAV @13 790 declared chunks-before-fmt\n"},
      {"odd chunks: one with its pad byte, one without",
       Concat({kBefore,
               RiffForm("RIFF", "WAVE",
                        {Fmt16(), Chunk("note", Text("abc")),
                         Chunk("labl", Text("xyz"), Order::Little, false), Data(101)}),
               kAfter}),
       "Wav00001.WAV @13 169\n", "Wav00001.WAV @13 169 declared found\n"},
      {"a wave after an earlier 0x52 in its block", Concat({Filler(16, 1), Text("R"), pcm, kAfter}),
       "", "Wav00001.WAV @17 444 declared hidden\n"},
      {"RIFX, sizes big-endian",
       Concat({kBefore,
               RiffForm("RIFX", "WAVE",
                        {Chunk("fmt ", FmtBody(1, 1, 8000, 8, Order::Big), Order::Big),
                         Chunk("data", Audio(64), Order::Big)},
                        -1, Order::Big),
               kAfter}),
       "", "Wav00001.WAV @13 108 declared family\n"},
      {"RF64 with its ds64",
       Concat({kBefore,
               RiffForm("RF64", "WAVE",
                        {Chunk("ds64", Concat({Number(4 + 36 + 24 + 8 + 80, 8), Number(80, 8),
                                               Number(40, 8), Number(0, 4)})),
                         Fmt16(), Chunk("data", Audio(80), Order::Little, true, 0xFFFFFFFF)},
                        0xFFFFFFFF),
               kAfter}),
       "", "Wav00001.WAV @13 160 ds64 family\n"},
      {"XWMA",
       Concat({kBefore,
               RiffForm("RIFF", "XWMA",
                        {Chunk("fmt ", FmtBody(0x161, 2, 44100, 16)),
                         Chunk("dpds", Number(4096, 4)), Data(200)}),
               kAfter}),
       "", "Wav00001.XWM @13 256 declared xwma\n"},
      {"size 0, a good data size",
       Concat({kBefore, RiffForm("RIFF", "WAVE", {Fmt16(), Data(100)}, 0), kAfter}),
       "Wav00001.WAV @13 15\n", "Wav00001.WAV @13 144 inferred found\n"},
      {"size 0xFFFFFFFF, a good data size",
       Concat({kBefore, RiffForm("RIFF", "WAVE", {Fmt16(), Data(100)}, 0xFFFFFFFF), kAfter}),
       "Wav00001.WAV @13 15\n", "Wav00001.WAV @13 144 inferred found\n"},
      {"both sizes placeholders: the audio runs to the next tag, in whole frames",
       Concat({kBefore,
               RiffForm("RIFF", "WAVE",
                        {Fmt16(), Chunk("data", Audio(103), Order::Little, false, 0)}, 0),
               pcm, kAfter}),
       "Wav00001.WAV @13 15\nWav00002.WAV @160 444\n",
       "Wav00001.WAV @13 144 inferred guessed audio 100 found\nWav00002.WAV @160 444 declared "
       "found\n"},
      {"cut short at the end", Concat({kBefore, Slice(pcm, 0, 300)}),
       "Wav00001.WAV @13 444 padded 144\n", "Wav00001.WAV @13 300 declared short 144 found\n"},
      {"a placeholder size, then trailing chunks",
       Concat({kBefore,
               RiffForm(
                   "RIFF", "WAVE",
                   {Fmt16(), Data(100), Chunk("LIST", Filler(10, 4)), Chunk("id3 ", Text("v"))}, 0),
               kAfter}),
       "Wav00001.WAV @13 15\n", "Wav00001.WAV @13 172 inferred found\n"},
      {"a size 8 too large",
       Concat({kBefore, RiffForm("RIFF", "WAVE", {Fmt16(), Data(100)}, 144), kAfter}),
       "Wav00001.WAV @13 152\n", "Wav00001.WAV @13 152 declared found\n"},
      {"a size equal to the data size",
       Concat({kBefore, RiffForm("RIFF", "WAVE", {Fmt16(), Data(100)}, 100), kAfter}),
       "Wav00001.WAV @13 108\n", "Wav00001.WAV @13 144 inferred found\n"},
      {"a size of 0x7FFFFFF0",
       Concat({kBefore, RiffForm("RIFF", "WAVE", {Fmt16(), Data(100)}, 0x7FFFFFF0), kAfter}),
       "Wav00001.WAV @13 2147483640 padded 2147483456\n", "Wav00001.WAV @13 144 inferred found\n"},
      {"RF64 without ds64",
       Concat({kBefore,
               RiffForm("RF64", "WAVE",
                        {Fmt16(), Chunk("data", Audio(80), Order::Little, true, 0xFFFFFFFF)},
                        0xFFFFFFFF),
               kAfter}),
       "", "Wav00001.WAV @13 164 inferred guessed audio 120 family\n"},
      {"cut short before its data chunk",
       Concat({kBefore,
               Slice(RiffForm("RIFF", "WAVE", {Fmt16(), Chunk("LIST", Filler(600)), Data(100)}), 0,
                     200)}),
       "Wav00001.WAV @13 752 padded 552\n", "Wav00001.WAV @13 200 declared short 552 found\n"},
      {"other RIFF forms are not waves",
       Concat({kBefore, RiffForm("RIFF", "AVI ", {Chunk("LIST", Filler(20))}),
               RiffForm("RIFF", "sfbk", {Chunk("LIST", Filler(20))}),
               RiffForm("RIFF", "DLS ", {Fmt16(), Data(10)}), RiffForm("RIFF", "RMID", {Data(10)}),
               RiffForm("RIFF", "WEBP", {Chunk("VP8 ", Filler(10))}),
               RiffForm("RIFF", "ACON", {Chunk("anih", Filler(36))}), kAfter}),
       "", ""},
      {"WAVE without a plausible fmt",
       Concat({kBefore,
               RiffForm("RIFF", "WAVE", {Chunk("fmt ", FmtBody(1, 0, 8000, 8)), Data(100)}),
               kAfter}),
       "Wav00001.WAV @13 144\n", ""},
      {"a wave inside a wave",
       Concat({kBefore, RiffForm("RIFF", "WAVE", {Fmt16(), Chunk("data", outerAudio)}), kAfter}),
       "Wav00001.WAV @13 644 hides @257\n",
       "Wav00001.WAV @13 644 declared found\nWav00002.WAV @257 144 declared overlaps 1 inside\n"},
      {"a RIFX wave inside a wave, a wave right after it",
       Concat({kBefore, RiffForm("RIFF", "WAVE", {Fmt16(), Chunk("data", outerRifxAudio)}), pcm,
               kAfter}),
       "Wav00001.WAV @13 644 hides @157\nWav00002.WAV @657 444\n",
       "Wav00001.WAV @13 644 declared found\nWav00002.WAV @157 108 declared overlaps 1 family\n"
       "Wav00003.WAV @657 444 declared found\n"},
      {"two identical waves", Concat({kBefore, pcm, pcm, kAfter}),
       "Wav00001.WAV @13 444\nWav00002.WAV @457 444\n",
       "Wav00001.WAV @13 444 declared found\nWav00002.WAV @457 444 declared found\n"},
      {"a RIFF header inside a wave's audio, running past it",
       Concat({kBefore, RiffForm("RIFF", "WAVE", {Fmt16(), Chunk("data", copiedAudio)}),
               Audio(200, 6), kAfter}),
       "Wav00001.WAV @13 344 hides @307\n",
       "Wav00001.WAV @13 344 declared found\nWav00002.WAV @307 244 inferred overlaps 1 inside\n"},
      // The layouts the field turned up that were judged wrong.
      {"an empty wave is declared, not guessed",
       FromHex("524946462400000057415645666d74201000000001000100401f0000401f00000100080064617461"
               "000000004142434445464748"),
       "Wav00001.WAV @0 44\n", "Wav00001.WAV @0 44 declared found\n"},
      {"a real RIFF size beats a placeholder data size",
       FromHex("524946462800000057415645666d74201000000001000100401f0000401f00000100080064617461"
               "ffffffff112233444142434445464748"),
       "Wav00001.WAV @0 48\n", "Wav00001.WAV @0 48 declared found\n"},
      {"an odd data chunk without its pad, the next wave's tag right after it",
       FromHex("524946460000000057415645666d74201000000001000100401f0000401f00000100080064617461"
               "03000000112233524946462800000057415645666d74201000000001000100401f0000401f000001"
               "000800646174610400000011223344"),
       "Wav00001.WAV @0 15\nWav00002.WAV @47 48\n",
       "Wav00001.WAV @0 47 inferred found\nWav00002.WAV @47 48 declared found\n"},
      {"a nonzero byte after an odd last chunk is no pad",
       FromHex("524946460000000057415645666d74201000000001000100401f0000401f00000100080064617461"
               "03000000112233990000000000000000"),
       "Wav00001.WAV @0 15\n", "Wav00001.WAV @0 47 inferred found\n"},
      {"a nonzero pad before a registered id",
       FromHex("5249464634000000574156454c4953540300000061626358666d74201000000001000100401f0000"
               "401f000001000800646174610400000011223344"),
       "", "Wav00001.WAV @0 60 declared chunks-before-fmt\n"},
      {"no pad before a registered id",
       FromHex("524946465b000000574156454c495354030000006162634c49535420000000494e464f7878787878"
               "7878787878787878787878787878787878787878787878666d74201000000001000100401f000040"
               "1f000001000800646174610400000011223344"),
       "", "Wav00001.WAV @0 99 declared chunks-before-fmt\n"},
      {"cut short before the data chunk, a real size",
       FromHex("52494646c800000057415645666d74201000000001000100401f0000401f0000010008004c495354"
               "e8030000494e464f"),
       "Wav00001.WAV @0 208 padded 160\n", "Wav00001.WAV @0 48 declared short 160 found\n"},
      {"cut short before the data chunk, a placeholder size",
       FromHex("524946460000000057415645666d74201000000001000100401f0000401f0000010008004c495354"
               "e8030000494e464f"),
       "Wav00001.WAV @0 15\n", "Wav00001.WAV @0 48 inferred short unknown found\n"},
      {"cut short in a chunk header after a 0 pad",
       Concat({RiffForm("RIFF", "WAVE", {Fmt16(), Chunk("note", Text("abc"))}, 0xFFFFFFFF),
               Text("LIST")}),
       "Wav00001.WAV @0 15\n", "Wav00001.WAV @0 52 inferred short unknown found\n"},
      {"RF64 whose ds64 sizes are placeholders",
       Concat({kBefore,
               RiffForm("RF64", "WAVE",
                        {Chunk("ds64",
                               Concat({Number(~std::uint64_t{0}, 8), Number(~std::uint64_t{0}, 8),
                                       Number(0, 8), Number(0, 4)})),
                         Fmt16(), Chunk("data", Audio(80), Order::Little, true, 0xFFFFFFFF)},
                        0xFFFFFFFF),
               kAfter}),
       "", "Wav00001.WAV @13 200 inferred guessed audio 120 family\n"},
      {"RF64 whose ds64 holds 0xFFFFFFFF, a real size",
       Concat({kBefore,
               RiffForm("RF64", "WAVE",
                        {Chunk("ds64", Concat({Number(0xFFFFFFFF, 8), Number(0xFFFFFFFF - 76, 8),
                                               Number(0, 8), Number(0, 4)})),
                         Fmt16(), Chunk("data", Audio(80), Order::Little, true, 0xFFFFFFFF)},
                        0xFFFFFFFF),
               kAfter}),
       "", "Wav00001.WAV @13 200 ds64 short 4294967103 family\n"},
  };
}

}  // namespace tavrolin::testing
