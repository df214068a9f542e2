// The repairs over files large enough to be looked through in parts on several threads give what one
// thread gives.

#include "repair/eps_repairs.h"

#include <gtest/gtest.h>

#include <string>

#include "repair/worker_pool.h"

namespace tarmek {
namespace {

// A file of about 20 MB: box, scale and margin lines, then a drawing of `lines` moveto/lineto lines.
std::string Drawing(size_t lines) {
  std::string s = "%!PS-Adobe-2.0 EPSF-2.0\r\n%%BoundingBox: 50 36 558 756\r\n/size 0.5 def\r\n/lmar 100 def\r\n";
  s.reserve(lines * 16);
  for (size_t i = 0; i < lines; ++i) s += std::to_string(100 + (i * 7919) % 20000) + " 36000 " + (i % 8 ? "l" : "m") + "\r\n";
  return s;
}

TEST(BoundingBoxInParts, SameAsOneThread) {
  const std::string base = Drawing(1'400'000);
  ASSERT_GT(base.size(), 16u << 20);
  WorkerPool pool(6);
  struct Variant {
    const char* name;
    std::string data;
    bool change_lines;  // a deleted line with the smallest x, a replaced one with the next smallest
    BoundingBoxResult result;
    std::string box;
  };
  std::string last_part = base, in_middle = base, bad = base, comma = base;
  last_part.replace(last_part.rfind("\r\n", last_part.size() - 3) + 2, 0, "  -31 5 l \r\n");
  in_middle.replace(in_middle.find("\r\n", in_middle.size() / 2) + 2, 0, "-7 5 m\r\n");
  bad.replace(bad.find("\r\n", bad.size() / 3) + 2, 0, "1.2.3 5 l\r\n");
  comma.replace(comma.find("\r\n", comma.size() / 3) + 2, 0, "-2,5 5 l\r\n");
  const auto kept = BoundingBoxResult::kUnchanged, moved = BoundingBoxResult::kMoved;
  const Variant variants[] = {
      {"no shift", base, false, kept, "%%BoundingBox: 50 36 558 756"},
      {"last part", last_part, false, moved, "%%BoundingBox: 34 36 558 756"},  // -15.5 to -16
      {"middle", in_middle, false, moved, "%%BoundingBox: 46 36 558 756"},     // -3.5 to -4
      {"middle and changed lines", in_middle, true, moved, "%%BoundingBox: 44 36 558 756"},
      {"bad number", bad, false, BoundingBoxResult::kBadNumber, "%%BoundingBox: 50 36 558 756"},
      {"exchanged separators", comma, false, moved, "%%BoundingBox: 48 36 558 756"},  // -1.25, ink from 48.75
      {"changed lines", base, true, moved, "%%BoundingBox: 44 36 558 756"}};
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    LineBuffer one, many;
    one.Assign(v.data);
    many.Assign(v.data);
    if (v.change_lines) {
      for (LineBuffer* b : {&one, &many}) {
        b->Replace(b->Line(5000), "-11 1 l");
        b->Replace(b->Line(9000), "-40 1 l");
        b->Erase(b->Line(9000));  // its -40 would be the smallest, had it not gone
        b->push_back("%%Trailer");
      }
    }
    const BoundingBoxResult r1 = FixBoundingBox(one, '.');
    const BoundingBoxResult r2 = FixBoundingBox(many, '.', nullptr, pool.Parallel());
    EXPECT_EQ(r1, v.result);
    EXPECT_EQ(r2, v.result);
    EXPECT_EQ(one[1], v.box);
    EXPECT_EQ(many[1], v.box);
  }
}

}  // namespace
}  // namespace tarmek
