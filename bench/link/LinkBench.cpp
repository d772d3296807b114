// Throughput of the receive path: the frame reassembler under different chunkings and
// under floods of bytes that are no frame, and the decoding of a typical schedule.
#include <benchmark/benchmark.h>

#include <string>

#include "uDecHeads.h"
#include "uDecoderDatas.h"

namespace {

std::string Frame(const std::string &payload) {
  const uint32_t len = static_cast<uint32_t>(payload.size());
  std::string f = "\xFF\x04";
  f += std::string(2, '\0');
  for (int i = 0; i < 4; ++i) f += static_cast<char>((len >> (8 * i)) & 0xFF);
  f += std::string(6, '\0');
  f += "\xFF\x05";
  return f + payload;
}

// What the server sends every few seconds: the current and the next task.
const std::string kSchedule = R"({"key":"002","success":true,"errorCode":"0","message":"","data":{"lockscreen":false,"tasks":[
{"scheduleId":1201,"type":0,"startTime":{"time":1700000000000},"endTime":{"time":1700003600000},"sendTime":{"time":1699999995000},
 "message":"","errorCode":"0","data":{"RTMP":"rtmp://10.0.0.5/live/hall","RTSP":"","HLS":"http://10.0.0.5/hls/hall.m3u8"}},
{"scheduleId":1202,"type":2,"startTime":{"time":1700003600000},"endTime":{"time":1700007200000},"sendTime":{"time":1699999995000},
 "message":"","errorCode":"0","data":{"CONTENT":"http://10.0.0.5/notice/show?id=88","ATTACHMENT":[
 {"uri":"http://10.0.0.5/files/a.pdf","fileName":"通知.pdf","fileType":"pdf"}]}}]}})";

// About 1 MiB of schedule frames, fed in chunks of the given size; every frame is taken.
void BM_ReassembleChunks(benchmark::State &state) {
  const std::size_t chunk = static_cast<std::size_t>(state.range(0));
  std::string stream;
  while (stream.size() < (1u << 20)) stream += Frame(kSchedule);
  int64_t frames = 0;
  for (auto _ : state) {
    TDecHead head;
    for (std::size_t pos = 0; pos < stream.size(); pos += chunk) {
      head.Append(std::string_view(stream).substr(pos, chunk));
      while (head.Extract()) ++frames;
    }
    benchmark::DoNotOptimize(head.Payload().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReassembleChunks)->Arg(1)->Arg(64)->Arg(4096);

// A flood of bytes that hold no start mark, in 4 KiB chunks with one Extract each, then
// one frame. Equal bytes/s at both sizes (and an O(N) fit) show the cost is linear.
void Flood(benchmark::State &state, char filler) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  std::string chunk(4096, filler);
  if (filler == '\xFF') {
    for (std::size_t i = 1; i < chunk.size(); i += 2) chunk[i] = 'x'; // FF not followed by 04
  }
  const std::string frame = Frame(kSchedule);
  for (auto _ : state) {
    TDecHead head;
    for (std::size_t done = 0; done < size; done += chunk.size()) {
      head.Append(chunk);
      benchmark::DoNotOptimize(head.Extract());
    }
    head.Append(frame);
    if (!head.Extract()) state.SkipWithError("frame after the flood was not found");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
  state.SetComplexityN(static_cast<int64_t>(size));
}

void BM_GarbageFlood(benchmark::State &state) { Flood(state, 'g'); }
BENCHMARK(BM_GarbageFlood)->Arg(1 << 20)->Arg(16 << 20)->Complexity(benchmark::oN);

// Every other byte a 0xFF: the worst case for the start-mark search.
void BM_GarbageFloodFF(benchmark::State &state) { Flood(state, '\xFF'); }
BENCHMARK(BM_GarbageFloodFF)->Arg(1 << 20)->Arg(16 << 20)->Complexity(benchmark::oN);

// A frame whose payload arrives one byte per event after a long wait for its header:
// each event must cost O(1), not a rescan of what is buffered.
void BM_LargeFrameByteByByte(benchmark::State &state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const std::string frame = Frame(std::string(size, 'a'));
  for (auto _ : state) {
    TDecHead head;
    for (char c : frame) {
      head.Append(std::string_view(&c, 1));
      benchmark::DoNotOptimize(head.Extract());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame.size()));
  state.SetComplexityN(static_cast<int64_t>(size));
}
BENCHMARK(BM_LargeFrameByteByByte)->Arg(64 << 10)->Arg(1 << 20)->Complexity(benchmark::oN);

void BM_DecodeSchedule(benchmark::State &state) {
  TDataDecoder decoder(nullptr);
  for (auto _ : state) {
    TServerMsg msg = decoder.Decode(kSchedule);
    if (msg.Tasks.size() != 2 || !msg.Valid) state.SkipWithError("schedule not decoded");
    benchmark::DoNotOptimize(msg);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSchedule.size()));
}
BENCHMARK(BM_DecodeSchedule);

} // namespace

BENCHMARK_MAIN();
