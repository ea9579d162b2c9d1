#pragma once
// The pieces of a transcription request around the HTTP exchange: the vocabulary prompt,
// the request's time limit, the optional utterance dump and the reading of the answer.
// Stateless; any thread.

#include <filesystem>
#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tw::stt {

struct Transcript {
  std::string text;
  std::string language;
};

// The hints trimmed, blank ones dropped, joined with ", "; empty when none is left.
std::string vocab_prompt(const std::vector<std::string>& hints);

// 60 s plus 10 s per second of audio (16000 samples), computed in single precision and
// rounded to whole nanoseconds; no upper bound.
std::chrono::nanoseconds inference_timeout(std::size_t n_samples);

// With TW_DUMP_UTTERANCES set (any value), writes the samples as a WAV file to
// dump_file(this process), replacing the previous one, and prints where. The file is
// created anew (never through a link), mode 600. Failures are silent, also when the
// folder's name is taken by anything but a folder of ours closed to others.
void maybe_dump_utterance(std::span<const float> samples);

// "<temp dir>/tw-utterances-<uid>": a folder of the user's own (mode 700), since the
// temporary folder is shared with every other user.
std::filesystem::path dump_folder();
std::filesystem::path dump_folder(const std::filesystem::path& temp_dir);

// "<dump folder>/tw-utterance-<pid>.wav": where the process `pid`, whose temporary folder
// is `temp_dir`, dumps its utterances; the one place that knows the name, so a program
// reading the dumps of another finds them.
std::filesystem::path dump_file(const std::filesystem::path& temp_dir, long pid);

// Reads the server's JSON answer: `text` required, `language` and `detected_language`
// optional, each a string; other keys ignored; a key given twice in the object refused.
// The transcript is `text` trimmed; the language is `detected_language` when it is not
// blank, else `language`, trimmed, lower-cased and reduced to a two-letter code when it is
// one of the English language names the server uses. Fails with
// "bad sidecar response: {}".
Result<Transcript> parse_inference_response(std::string_view body);

// The language step of parse_inference_response on its own.
std::string normalize_language(std::string_view detected, std::string_view language);

}  // namespace tw::stt
