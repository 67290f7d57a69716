/*
 * Tests the pure steps of the verification with exact outputs: parsing plain decimals and ffmpeg
 * log lines, the silencedetect command, pairing source silences with final silences into offsets,
 * and the verdicts built from offsets, grey-level deviations and SSIM scores. The audio path runs
 * parse_silence_starts, then matched_offsets, then audio_check. The presence and SSIM checks take
 * numbers measured elsewhere. Because every detail string is compared in full, any change to a
 * threshold, margin or number format fails a test here.
 */
#include "pipeline/verify/checks.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "pipeline/verify/silences.h"

namespace vt {
namespace {

// Accepted text has at least one digit and at most one point, so "7." and ".5" parse. A sign, an
// exponent, a second point, a lone point or empty text all give nullopt.
TEST(ParsePlainDecimal, DigitsWithAtMostOnePoint) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"12.5", 12.5},          {"7.", 7.0},         {".5", 0.5},        {"0", 0.0},
      {"1.2.3", std::nullopt}, {".", std::nullopt}, {"", std::nullopt}, {"1e5", std::nullopt},
      {"-1", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_plain_decimal(c.text), c.value) << c.text;
}

TEST(ParseSilenceStarts, ReadsEveryStartInOrder) {
  // Other ffmpeg lines sit between the silence_start lines. Spaces and tabs after the colon are
  // skipped, and a malformed value is dropped without ending the scan, so only 2.51, 7. and .25
  // survive, in log order.
  const char* log =
      "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'lecture.mp4':\n"
      "[silencedetect @ 0x55] silence_start: 2.51\n"
      "[silencedetect @ 0x55] silence_end: 3.9 | silence_duration: 1.39\n"
      "[silencedetect @ 0x55] silence_start:7.\n"
      "[silencedetect @ 0x55] silence_start: 1.2.3\n"  // not a number: skipped
      "[silencedetect @ 0x55] silence_start: .\n"      // lone point: skipped
      "[silencedetect @ 0x55] silence_start: \t .25\n"
      "[silencedetect @ 0x55] silence_start: -0.01\n"  // no digits right after the colon
      "size=N/A time=00:01:06.00 bitrate=N/A\n";
  EXPECT_EQ(parse_silence_starts(log), (std::vector<double>{2.51, 7.0, 0.25}));
  // Text without any silence_start line gives an empty list, not an error.
  EXPECT_TRUE(parse_silence_starts("no silence here").empty());
}

TEST(SilencedetectArguments, NineInOrderWithoutThePictures) {
  // The order is fixed. -vn drops the video stream so only audio is analysed, and "-f null -"
  // discards the output.
  EXPECT_EQ(silencedetect_arguments("/v/lecture.mp4"),
            (std::vector<std::string>{"-hide_banner", "-i", "/v/lecture.mp4", "-vn", "-af",
                                      "silencedetect=noise=-32dB:d=0.35", "-f", "null", "-"}));
}

TEST(MatchedOffsets, UseOnlySilencesInsideTheMargins) {
  // duration 100: usable source starts are 20 <= t <= 80; each has its partner 8.5 s later.
  struct Case {
    double t;
    bool used;
  };
  // Both margin edges are inclusive: 20 and 80 are used, 19.99 and 80.01 are not.
  for (const Case c : {Case{5, false}, Case{19.99, false}, Case{20, true}, Case{50, true},
                       Case{80, true}, Case{80.01, false}, Case{95, false}}) {
    // The arguments are source starts, final starts, source duration and intro. Each offset is the
    // matched final start minus its source start, so 8.5 here.
    const auto offsets = matched_offsets({c.t}, {c.t + 8.5}, 100, 8);
    // ASSERT rather than EXPECT, so offsets[0] is never read from an empty result.
    ASSERT_EQ(offsets.size(), c.used ? 1u : 0u) << c.t;
    if (c.used) {
      EXPECT_NEAR(offsets[0], 8.5, 1e-9);
    }
  }
}

TEST(MatchedOffsets, MatchWindowIsStrictlyBelowOneSecond) {
  struct Case {
    double final_start;
    size_t matches;
  };
  // Predicted start 38 for the source silence at 30 with intro 8.
  for (const Case c : {Case{39.0, 0}, Case{37.0, 0}, Case{38.999, 1}, Case{37.001, 1}}) {
    // With the prediction at 38, finals exactly one second away (37, 39) are rejected while 37.001
    // and 38.999 match, so the test is |final − (source + intro)| < 1.
    EXPECT_EQ(matched_offsets({30}, {c.final_start}, 100, 8).size(), c.matches) << c.final_start;
  }
}

TEST(MatchedOffsets, NearestFinalSilenceWinsAndTiesGoToTheEarlierOne) {
  // Predicted 38: 37.75 and 38.25 are equally near; the earlier in the list is taken.
  EXPECT_EQ(matched_offsets({30}, {38.25, 37.75}, 100, 8), (std::vector<double>{8.25}));
  EXPECT_EQ(matched_offsets({30}, {37.75, 38.25}, 100, 8), (std::vector<double>{7.75}));
  // 38.1 is 0.1 from the prediction and 37.5 is 0.5, so 38.1 wins. One source silence yields at
  // most one offset, and EXPECT_NEAR absorbs the binary error of 38.1 − 30.
  EXPECT_EQ(matched_offsets({30}, {37.5, 38.1, 45}, 100, 8).size(), 1u);
  EXPECT_NEAR(matched_offsets({30}, {37.5, 38.1, 45}, 100, 8)[0], 8.1, 1e-9);
  // No final silences at all: nothing matches.
  EXPECT_TRUE(matched_offsets({30, 40}, {}, 100, 8).empty());
}

TEST(AudioCheck, ThreeOrFewerMatchesAreInconclusive) {
  for (size_t n : {0u, 1u, 3u}) {
    // The offsets (20, far from the intro) are irrelevant here. With fewer than four matches the
    // check passes as inconclusive, so too few silences never fail a final.
    const VerifyCheck check = audio_check(std::vector<double>(n, 20.0), 8);
    EXPECT_TRUE(check.pass);
    EXPECT_EQ(check.detail,
              "only " + std::to_string(n) + " matched silence gaps; audio check inconclusive");
  }
}

TEST(AudioCheck, FourOrMoreGiveAVerdict) {
  struct Case {
    std::vector<double> offsets;
    double intro;
    bool pass;
    const char* detail;
  };
  // Spread is max minus min (8.25 − 8.0 = 0.25 fails, 8.25 − 8.1 = 0.15 passes). A mean 0.25 from
  // the intro passes, but 0.4 and 0.975 fail. Mean and spread get three decimals, and the intro
  // gets its shortest form.
  const Case cases[] = {
      {{8.1, 8.15, 8.2, 8.25},
       8,
       true,
       "audio offset mean=8.175s (want ~8) spread=0.150s over 4 gaps"},
      // Spread too wide, mean fine.
      {{8.0, 8.25, 8.1, 8.1},
       8,
       false,
       "audio offset mean=8.113s (want ~8) spread=0.250s over 4 gaps"},
      // Mean too far from the intro, spread fine; the intro is written in the time format.
      {{7.65, 7.65, 7.65, 7.65, 7.65},
       7.25,
       false,
       "audio offset mean=7.650s (want ~7.25) spread=0.000s over 5 gaps"},
      {{7.5, 7.5, 7.5, 7.5},
       7.25,
       true,
       "audio offset mean=7.500s (want ~7.25) spread=0.000s over 4 gaps"},
      {{8.9, 8.95, 9.0, 9.05},
       8,
       false,
       "audio offset mean=8.975s (want ~8) spread=0.150s over 4 gaps"},
  };
  for (const auto& c : cases) {
    const VerifyCheck check = audio_check(c.offsets, c.intro);
    EXPECT_EQ(check.pass, c.pass) << c.detail;
    EXPECT_EQ(check.detail, c.detail);
  }
}

TEST(AudioCheck, FromSilencesToVerdict) {
  const std::vector<double> source = {25, 30, 35, 40, 45};
  const std::vector<double> final_starts = {33.1, 38.15, 43.2, 48.25, 70};
  // 25, 30, 35 and 40 plus 8 find partners 0.1, 0.15, 0.2 and 0.25 later, and 70 is far from every
  // prediction. That gives the same four offsets as the first verdict case.
  const auto offsets = matched_offsets(source, final_starts, 100, 8);
  // 45 + 8 = 53 has no partner within a second.
  EXPECT_EQ(audio_check(offsets, 8).detail,
            "audio offset mean=8.175s (want ~8) spread=0.150s over 4 gaps");
}

TEST(PresenceProbes, StartMiddleEnd) {
  Geometry g;
  g.side_start = 20;
  g.side_end = 61;
  // With side 20–61, the probes are 3 s after the start, the midpoint (40.5) and 3 s before the
  // end.
  EXPECT_EQ(presence_probe_times(g), (std::array<double, 3>{23, 40.5, 58}));
  // The crop filter takes width:height:x:y, so the box's third and fourth values come first. Its
  // last value does not appear.
  EXPECT_EQ(side_box_crop(SideBox{55, 180, 480, 720, 0.43}), "crop=480:720:55:180");
}

TEST(GreyLevel, Rec709WeightsRounded) {
  EXPECT_EQ(grey_level(0, 0, 0), 0);
  EXPECT_EQ(grey_level(255, 255, 255), 255);
  // Each result is the weighted sum rounded to nearest, e.g. 0.2126 × 255 = 54.213 → 54. Likewise
  // 0.7152 × 255 = 182.376, 0.0722 × 255 = 18.411, and 21.26 + 107.28 + 14.44 = 142.98 → 143.
  EXPECT_EQ(grey_level(255, 0, 0), 54);       // 54.213
  EXPECT_EQ(grey_level(0, 255, 0), 182);      // 182.376
  EXPECT_EQ(grey_level(0, 0, 255), 18);       // 18.411
  EXPECT_EQ(grey_level(100, 150, 200), 143);  // 142.98
}

TEST(GreyStd, PopulationForm) {
  // An empty sample list gives 0 rather than dividing by zero.
  EXPECT_EQ(grey_std({}), 0);
  EXPECT_EQ(grey_std(std::vector<uint8_t>(100, 128)), 0);
  // Two levels 0 and 24: mean 12, deviation exactly 12 (divided by N, not N − 1).
  EXPECT_DOUBLE_EQ(grey_std({0, 24, 0, 24}), 12.0);
}

TEST(PresenceCheck, EveryProbeAboveTwelve) {
  struct Case {
    std::array<double, 3> stds;
    bool pass;
    const char* detail;
  };
  // Every probe must exceed 12 strictly: 12.0 fails and 12.01 passes. The detail rounds each
  // deviation to tenths, so 12.01 shows as 12.0 yet passes.
  const Case cases[] = {
      {{45.27, 0.04, 38.91},
       false,
       "side box grey-level std at 3 probes: [45.3, 0.0, 38.9] (blank if ~0)"},
      {{12.0, 50, 50},
       false,
       "side box grey-level std at 3 probes: [12.0, 50.0, 50.0] (blank if ~0)"},
      {{12.01, 12.05, 100},
       true,
       "side box grey-level std at 3 probes: [12.0, 12.1, 100.0] (blank if ~0)"},
      {{0, 0, 0}, false, "side box grey-level std at 3 probes: [0.0, 0.0, 0.0] (blank if ~0)"},
  };
  for (const auto& c : cases) {
    const VerifyCheck check = presence_check(c.stds);
    EXPECT_EQ(check.pass, c.pass) << c.detail;
    EXPECT_EQ(check.detail, c.detail);
  }
}

TEST(SsimMoment, TwentySecondsBeforeTheSideEnd) {
  Geometry g;
  g.intro = 3;
  g.side_start = 11;
  g.side_end = 61;
  // Predicted is a source time: side_end − 20 = 41 in the final, minus the intro 3, gives 38.
  // clip_time 30 is 41 − side_start 11, the moment inside the side clip.
  const SsimMoment m = ssim_moment(g);
  EXPECT_EQ(m.predicted, 38);
  EXPECT_EQ(m.clip_time, 30);
  // The candidates are the prediction and one second either side.
  EXPECT_EQ(ssim_candidates(38), (std::array<double, 3>{37, 38, 39}));
}

TEST(ParseSsimScore, FirstAllValue) {
  struct Case {
    const char* log;
    double score;
  };
  const Case cases[] = {
      {"[Parsed_ssim_0 @ 0x1] SSIM Y:0.98 (17.2) U:0.99 V:0.99 All:0.985123 (18.27)\n", 0.985123},
      {"SSIM Y:inf All:inf (inf)\n", 999},
      {"All:0.5 (3.0)\nAll:0.9 (9.0)\n", 0.5},
      {"All:1.2.3 (x)\n", 0},  // not a number
      {"Conversion failed!\n", 0},
  };
  // The score is the first All: value. inf maps to 999, and an unparsable or missing value gives
  // 0.
  for (const auto& c : cases) EXPECT_EQ(parse_ssim_score(c.log), c.score) << c.log;
}

TEST(SsimCheck, BestCandidateJudged) {
  struct Case {
    std::array<double, 3> scores;
    bool pass;
    const char* detail;
  };
  const std::array<double, 3> candidates = {37, 38, 39};
  const Case cases[] = {
      {{0.7, 0.97, 0.8}, true, "side SSIM peak at src 38.0s (predicted 38.0s), ssim=0.97"},
      {{0.95, 0.93, 0.8}, false, "side SSIM peak at src 37.0s (predicted 38.0s), ssim=0.95"},
      // Equal scores leave the first candidate, a second from the prediction.
      {{0.99, 0.99, 0.99}, false, "side SSIM peak at src 37.0s (predicted 38.0s), ssim=0.99"},
      {{0.5, 999, 0.5}, true, "side SSIM peak at src 38.0s (predicted 38.0s), ssim=999"},
      {{0.2, 0.9, 0.1}, false, "side SSIM peak at src 38.0s (predicted 38.0s), ssim=0.9"},
      {{0, 0, 0}, false, "side SSIM peak at src 37.0s (predicted 38.0s), ssim=0"},
  };
  for (const auto& c : cases) {
    // The highest score picks the candidate, with the first winning ties. A pass needs that
    // candidate to be the prediction and a score above the threshold: 0.97 and 999 pass, 0.9
    // fails. Scores print in shortest form.
    const VerifyCheck check = ssim_check(candidates, c.scores, 38);
    EXPECT_EQ(check.pass, c.pass) << c.detail;
    EXPECT_EQ(check.detail, c.detail);
  }
}

TEST(Formatting, FixedAndTenths) {
  EXPECT_EQ(fixed_decimals(8.175, 3), "8.175");
  // Rounding to three places hides the binary noise of a spread computed as 8.25 − 8.1.
  EXPECT_EQ(fixed_decimals(0.15000000000000036, 3), "0.150");
  EXPECT_EQ(fixed_decimals(37.25, 1), "37.2");  // exact binary tie: to even
  // Values are joined with ", " inside brackets, each with one decimal.
  EXPECT_EQ(tenths_list({0.05, 0.25, 127.45}), "[0.1, 0.3, 127.5]");
}

}  // namespace
}  // namespace vt
