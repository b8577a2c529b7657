// The compositing choice from the machine's graphics and the override, one
// named case per machine.

#include <gtest/gtest.h>

#include "platform/gtk/compositing.hpp"

namespace kelvor::platform::gtk {
namespace {

// Feeds a table of graphics reports to choose_compositing and compares the returned mode and error
// text with each row's expectation. Rows share no state, so covering another machine takes only a
// new row.
constexpr auto Off = Compositing::Off;
constexpr auto Default = Compositing::EngineDefault;

struct Case {
  const char* name;
  // Filled by position: whether there is a GPU device, the renderer string, then the override.
  GraphicsReport report;
  Compositing expected;
  // An error comes alongside a usable mode: the override "yes" is reported, yet the missing GPU
  // still gives Off.
  bool error = false;
};

TEST(Compositing, ChosenFromTheMachineOrTheOverride) {
  const std::optional<std::string> none;
  // The AMD row guards against matching on "LLVM" alone, which would turn compositing off on a
  // real GPU.
  const Case cases[] = {
      {"no GPU device", {false, none, none}, Off},
      {"no GPU device, a renderer nonetheless", {false, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", none}, Off},
      {"llvmpipe", {true, "llvmpipe (LLVM 15.0.6, 256 bits)", none}, Off},
      {"softpipe", {true, "softpipe", none}, Off},
      {"classic swrast", {true, "Software Rasterizer", none}, Off},
      {"swrast by name, other case", {true, "Mesa SWRAST", none}, Off},
      {"Intel", {true, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", none}, Default},
      {"AMD built with LLVM is no llvmpipe", {true, "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)", none},
       Default},
      {"NVIDIA", {true, "NVIDIA GeForce GTX 1650/PCIe/SSE2", none}, Default},
      {"GPU whose renderer could not be read", {true, none, none}, Default},
      {"override off on a GPU", {true, "Mesa Intel(R) Iris(R) Xe Graphics", "off"}, Off},
      {"override on over llvmpipe", {true, "llvmpipe (LLVM 15.0.6, 256 bits)", "on"}, Default},
      {"override on without a GPU", {false, none, "on"}, Default},
      {"override auto", {true, "llvmpipe", "auto"}, Off},
      {"override empty", {true, "Mesa Intel(R) UHD Graphics 620", ""}, Default},
      {"override not understood falls back to the machine", {false, none, "yes"}, Off, true},
      {"override in capitals", {true, "Mesa Intel(R) UHD Graphics 620", "OFF"}, Off},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CompositingChoice choice = choose_compositing(c.report);
    EXPECT_EQ(choice.mode, c.expected);
    // Checked both ways, so an unexpected error fails too and prints its text.
    EXPECT_EQ(!choice.error.empty(), c.error) << choice.error;
    if (c.error) {
      // The error must quote the rejected value; a row with error set therefore needs an override,
      // or this dereferences an empty optional.
      EXPECT_NE(choice.error.find(*c.report.override_mode), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace kelvor::platform::gtk
