/*
 * Finds an embedded file by its key and expands it with the Brotli streaming decoder, gathering
 * the output in chunks until the stream ends.
 */
#include "shell/embedded.h"

#include <brotli/decode.h>

namespace vt::shell {

std::optional<Result<std::string>> embedded_content(const EmbeddedAssets& assets,
                                                    std::string_view key) {
  for (const auto& file : assets.files) {
    // The first file with a matching key is decompressed anew on every call; nothing is cached.
    if (file.key == key) return brotli_decompress(file.data, file.size);
  }
  return std::nullopt;
}

Result<std::string> brotli_decompress(const unsigned char* data, std::size_t size) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return Error("cannot create the Brotli decoder");
  std::string out;
  std::size_t available_in = size;
  const uint8_t* next_in = data;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // available_out of 0 with no buffer makes the decoder keep its output internally;
  // BrotliDecoderTakeOutput drains it after each step until the decoder stops asking for room.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t available_out = 0;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, nullptr,
                                           nullptr);
    const uint8_t* chunk = nullptr;
    std::size_t chunk_size = 0;
    while ((chunk = BrotliDecoderTakeOutput(state, &chunk_size)) && chunk_size > 0) {
      out.append(reinterpret_cast<const char*>(chunk), chunk_size);
    }
  }
  BrotliDecoderDestroyInstance(state);
  // A truncated stream (the decoder still wants input), a decoding error, or bytes left over after
  // the stream ends are all reported as corrupt.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) {
    return Error("corrupt embedded file");
  }
  return out;
}

}  // namespace vt::shell
