// The film colour stages' launches as the fake back end records them: how
// often the print cube is rebuilt, the fringe reduction's working sizes, and
// that none of its launches reads a texture before something wrote it.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fake_backend.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/kernels/ca_reduction.h"
#include "velmarin/kernels/film_stages.h"

namespace velmarin {
namespace {

// One fixed handle value cast to CommandQueue, passed to every fake-backed object in this file.
CommandQueue queue() { return reinterpret_cast<CommandQueue>(0x1000); }

class FilmStageLaunches : public ::testing::Test {
 protected:
  // Clears the fake back end's records before and after each test, so launch counts and texture
  // lists start empty.
  void SetUp() override { fake::reset(); }
  void TearDown() override { fake::reset(); }

  // Texture whose texels are all filled with 0.5 at creation.
  static std::shared_ptr<TextureHolder> picture(std::size_t width, std::size_t height) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    const std::vector<float> pixels(width * height * 4, 0.5f);
    return TextureHolder::Make(queue(), desc, pixels.data());
  }
  // Texture made with no initial data.
  static std::shared_ptr<TextureHolder> blank(std::size_t width, std::size_t height) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    return TextureHolder::Make(queue(), desc);
  }
  // Counts the recorded launches whose kernel name equals the given name.
  static int launches_of(const char* name) {
    int count = 0;
    for (const fake::Launch& launch : fake::state().launches) count += launch.kernel_name == name ? 1 : 0;
    return count;
  }
};

TEST_F(FilmStageLaunches, ThePrintCubeIsBuiltOncePerUpdate) {
  State state;
  state.print_options.exposure = 1.0f;
  FilmPrintKernel print(queue(), state, picture(8, 4), blank(8, 4));
  // Constructing the stage alone must not build the print cube.
  EXPECT_EQ(launches_of(kernel_names::film_print_lut), 0);
  print.process();
  print.process();
  // Two process calls after construction share one cube build but launch the print kernel twice.
  EXPECT_EQ(launches_of(kernel_names::film_print_lut), 1);
  EXPECT_EQ(launches_of(kernel_names::film_print), 2);
  state.print_options.exposure = -2.0f;
  // Two updates with the same changed exposure, then two runs: the cube is built once more (2 in
  // total), and the print kernel runs 4 times in total.
  print.update(state);
  print.update(state);
  print.process();
  print.process();
  EXPECT_EQ(launches_of(kernel_names::film_print_lut), 2);
  EXPECT_EQ(launches_of(kernel_names::film_print), 4);
}

// The reduced copy and both masks have the reduced size; every run makes them
// for its own source and binds those.
TEST_F(FilmStageLaunches, FringeMasksRunAtTheReducedSize) {
  struct Case {
    std::size_t width, height;
    float basic_size;
    std::size_t reduced_width, reduced_height;
  };
  // The expected sizes follow the basic size. 1920 x 1080 at 720 reduces to 1280 x 720. 640 x 480
  // is already within 720 and stays. 1 x 1080 keeps width 1 with height 720. Basic size 0 leaves
  // 1920 x 1080.
  for (const Case& c : {Case{1920, 1080, 720, 1280, 720}, Case{640, 480, 720, 640, 480},
                        Case{1, 1080, 720, 1, 720}, Case{1920, 1080, 0, 1920, 1080}}) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " at " << c.basic_size);
    // Resets inside the loop, because the fixture resets only once per test and each case counts
    // its own textures.
    fake::reset();
    State state;
    state.input.ca_reduction.basic_size = c.basic_size;
    CAReductionKernel stage(queue(), state);
    const auto destination = blank(c.width, c.height);
    stage.process(picture(c.width, c.height), destination);
    int reduced = 0;
    // Counts every texture the fake created at the reduced size. The reduced copy and the two
    // masks make at least three.
    for (const TextureDesc& desc : fake::state().textures_made)
      reduced += desc.width == c.reduced_width && desc.height == c.reduced_height ? 1 : 0;
    EXPECT_GE(reduced, 3);
    // The last launch must be the reduction itself, with the caller's destination bound at index
    // 1.
    const fake::Launch& last = fake::state().launches.back();
    EXPECT_EQ(last.kernel_name, kernel_names::ca_reduction);
    EXPECT_EQ(last.textures.at(1), destination.get());
  }
}

TEST_F(FilmStageLaunches, FringeLaunchesReadOnlyWhatWasWritten) {
  // Runs with details at 50 and at 0, so both settings' launch sequences are checked.
  for (const float details : {50.0f, 0.0f}) {
    SCOPED_TRACE(details);
    fake::reset();
    State state;
    state.input.ca_reduction.details.value = details;
    CAReductionKernel stage(queue(), state);
    // Two runs on different sources: the second binds its own masks.
    for (int run = 0; run < 2; ++run) stage.process(picture(96 + run * 8, 64), blank(96 + run * 8, 64));
    // Starts with the fake's filled records, then grows in launch order as each launch's outputs
    // are added.
    std::set<const void*> written(fake::state().filled.begin(), fake::state().filled.end());
    for (std::size_t i = 0; i < fake::state().launches.size(); ++i) {
      const fake::Launch& launch = fake::state().launches[i];
      SCOPED_TRACE(::testing::Message() << "launch " << i << " " << launch.kernel_name);
      // The split writes its four planes at 1 to 4; every other launch writes 1.
      const std::uint32_t last_output = launch.kernel_name == kernel_names::image_to_channels ? 4 : 1;
      const auto output = [&](std::uint32_t index) { return index >= 1 && index <= last_output; };
      for (const auto& [index, texture] : launch.textures) {
        // Every texture or buffer bound at an index other than an output must already be in the
        // written set at this launch.
        if (!output(index)) {
          EXPECT_TRUE(written.contains(texture)) << "texture " << index;
        }
      }
      for (const auto& [index, buffer] : launch.buffers) {
        if (!output(index)) {
          EXPECT_TRUE(written.contains(buffer)) << "buffer " << index;
        }
      }
      // This launch's outputs join the set only after its inputs are checked, so later launches
      // may read them but the launch itself may not.
      for (std::uint32_t index = 1; index <= last_output; ++index) {
        if (launch.textures.contains(index)) written.insert(launch.textures.at(index));
        if (launch.buffers.contains(index)) written.insert(launch.buffers.at(index));
      }
    }
  }
}

}  // namespace
}  // namespace velmarin
