/*
 * Tests how Filter routes a chain of kernels between source, working textures and destination,
 * reading each launch back from the fake back end as a Step. The fixture resets the fake's State
 * in SetUp, makes a 64 x 32 rgba32float source and destination on an opaque queue handle, and
 * builds chains of kernels by name with per-item switches. steps() turns every recorded launch
 * into the labels bound at indices 0 and 1, so expectations name textures by label. Cases cover
 * enabled and disabled items, pass-through kernels, emplace, nested filters and mismatched
 * destinations.
 */
#include "velmarin/gpu/filter.h"

#include <gtest/gtest.h>

#include "fake_backend.h"

namespace {

using velmarin::Filter;
using velmarin::Kernel;
using velmarin::TextureDesc;
using velmarin::TextureHolder;

class NamedFilter : public Filter {
 public:
  // Sets the protected name after the base constructor, so the ping and pong labels carry it, as
  // kPing and kPong expect.
  NamedFilter(velmarin::CommandQueue queue, std::string filter_name) : Filter(queue) { name = std::move(filter_name); }
};

// Labels Filter gives its intermediates when the filter is named "Base Filter"; every expectation
// that reads a working texture uses them.
constexpr const char* kPing = "Filter[Base Filter] ping texture";
constexpr const char* kPong = "Filter[Base Filter] pong texture";

// One launch as (kernel, what it read, what it wrote); textures the test made
// are named "source" and "destination", intermediates by their labels.
struct Step {
  std::string kernel;
  std::string from;
  std::string to;
  // Defaulted equality lets EXPECT_EQ compare whole step lists, printed through the operator<<
  // below on failure.
  bool operator==(const Step&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Step& step) {
  return out << step.kernel << ": " << step.from << " -> " << step.to;
}

class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }

  std::shared_ptr<TextureHolder> texture(std::size_t width, std::size_t height, const char* label,
                                         TextureDesc::PixelFormat format = TextureDesc::rgba32float) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.pixel_format = format;
    desc.label = label;
    return TextureHolder::Make(queue_, desc);
  }

  std::shared_ptr<Kernel> kernel(const char* name) { return std::make_shared<Kernel>(queue_, name); }

  std::shared_ptr<NamedFilter> chain(std::initializer_list<std::pair<const char*, bool>> items) {
    auto filter = std::make_shared<NamedFilter>(queue_, "Base Filter");
    // Items are added in list order with their enabled flags, so the chain's order is the launch
    // order.
    for (const auto& [name, enabled] : items) filter->add(kernel(name), enabled);
    return filter;
  }

  static std::vector<Step> steps() {
    std::vector<Step> result;
    for (const fake::Launch& launch : fake::state().launches) {
      // Each launch must bind its input texture at index 0 and its output at 1; at() throws if
      // either is missing.
      result.push_back({launch.kernel_name, launch.labels.at(0), launch.labels.at(1)});
    }
    return result;
  }

  // An opaque handle the fake uses only as a key; it is never dereferenced.
  velmarin::CommandQueue queue_ = reinterpret_cast<velmarin::CommandQueue>(0x10);
  // Declared after queue_ because members are initialised in declaration order; these are made
  // before SetUp runs, so SetUp's reset discards whatever their creation recorded.
  std::shared_ptr<TextureHolder> source_ = texture(64, 32, "source");
  std::shared_ptr<TextureHolder> destination_ = texture(64, 32, "destination");
};

TEST_F(FilterTest, WithoutItemsCopiesOnlyBetweenDifferentTextures) {
  Filter filter(queue_);
  // The same texture as source and destination with no items makes no launch; different textures
  // get one pass copy.
  filter.process(source_, source_);
  EXPECT_TRUE(fake::state().launches.empty());

  filter.process(source_, destination_);
  EXPECT_EQ(steps(), (std::vector<Step>{{"kernel_velmarin_pass", "source", "destination"}}));
}

TEST_F(FilterTest, RunsItemsThroughPingAndPong) {
  struct Case {
    const char* what;
    std::initializer_list<std::pair<const char*, bool>> items;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"all enabled: the last writes the destination, no copy",
       {{"k1", true}, {"k2", true}, {"k3", true}},
       {{"k1", "source", kPing}, {"k2", kPing, kPong}, {"k3", kPong, "destination"}}},
      {"one skipped: the last enabled writes an intermediate, then a copy",
       {{"k1", true}, {"k2", false}, {"k3", true}},
       {{"k1", "source", kPing}, {"k3", kPing, kPong}, {"kernel_velmarin_pass", kPong, "destination"}}},
      {"last one skipped",
       {{"k1", true}, {"k2", true}, {"k3", false}},
       {{"k1", "source", kPing}, {"k2", kPing, kPong}, {"kernel_velmarin_pass", kPong, "destination"}}},
      {"nothing enabled: one copy of the source",
       {{"k1", false}, {"k2", false}},
       {{"kernel_velmarin_pass", "source", "destination"}}},
      {"a single item writes the destination", {{"k1", true}}, {{"k1", "source", "destination"}}},
  };
  for (const Case& c : cases) {
    // Reset per case, so each case's steps start empty.
    fake::reset();
    chain(c.items)->process(source_, destination_);
    EXPECT_EQ(steps(), c.steps) << c.what;
  }
}

TEST_F(FilterTest, IntermediatesTakeTheWorkingDescriptionAsWorkingTextures) {
  chain({{"k1", true}, {"k2", true}, {"k3", true}})->process(source_, destination_);
  // Three kernels need only two working textures: ping and pong are reused in turn, both at the
  // source's width.
  ASSERT_EQ(fake::state().textures_made.size(), 2u);
  for (const TextureDesc& desc : fake::state().textures_made) {
    EXPECT_EQ(desc.mem_flags, TextureDesc::intermediate);
    EXPECT_EQ(desc.width, 64u);
  }
  EXPECT_EQ(fake::state().textures_made[0].label, kPing);
  EXPECT_EQ(fake::state().textures_made[1].label, kPong);

  // A smaller source sets the working size.
  fake::reset();
  const auto small = texture(16, 8, "source");
  chain({{"k1", true}, {"k2", true}})->process(small, destination_);
  ASSERT_FALSE(fake::state().textures_made.empty());
  EXPECT_EQ(fake::state().textures_made[0].width, 16u);
  EXPECT_EQ(fake::state().textures_made[0].height, 8u);
}

// Only a destination described like the source is written directly.
TEST_F(FilterTest, WritesTheDestinationDirectlyOnlyWhenTheDescriptionsMatch) {
  // A different pixel format and a larger size are both mismatches, each routing the last kernel
  // into pong and then a copy.
  const auto half = texture(64, 32, "destination", TextureDesc::rgba16float);
  const auto larger = texture(128, 64, "destination");
  for (const auto& destination : {half, larger}) {
    fake::reset();
    chain({{"k1", true}, {"k2", true}})->process(source_, destination);
    EXPECT_EQ(steps(), (std::vector<Step>{{"k1", "source", kPing},
                                          {"k2", kPing, kPong},
                                          {"kernel_velmarin_pass", kPong, "destination"}}));
  }
  // The label is not part of the description.
  fake::reset();
  // A different label alone still allows the direct write.
  chain({{"k1", true}})->process(source_, texture(64, 32, "other label"));
  EXPECT_EQ(steps(), (std::vector<Step>{{"k1", "source", "other label"}}));
}

TEST_F(FilterTest, EmplaceWorksInTheDestination) {
  // With emplace no working textures are made: the first enabled kernel writes the destination and
  // later ones read and write it in place.
  chain({{"k1", true}, {"k2", false}, {"k3", true}})->process(source_, destination_, true);
  EXPECT_EQ(steps(), (std::vector<Step>{{"k1", "source", "destination"}, {"k3", "destination", "destination"}}));
  EXPECT_TRUE(fake::state().textures_made.empty());

  fake::reset();
  // Even in emplace mode, a chain with nothing enabled copies the source once.
  chain({{"k1", false}})->process(source_, destination_, true);
  EXPECT_EQ(steps(), (std::vector<Step>{{"kernel_velmarin_pass", "source", "destination"}}));
}

TEST_F(FilterTest, NestedFiltersRunWithTheirOwnEmplaceFlag) {
  auto inner = std::make_shared<NamedFilter>(queue_, "Inner");
  inner->add(kernel("i1")).add(kernel("i2"));
  auto outer = std::make_shared<NamedFilter>(queue_, "Base Filter");
  // The inner filter is added enabled with its emplace flag set, so it runs inside the outer's
  // working texture: i1 writes pong from ping, then i2 works on pong in place.
  outer->add(kernel("k1")).add(inner, true, true).add(kernel("k3"));
  outer->process(source_, destination_);
  EXPECT_EQ(steps(), (std::vector<Step>{{"k1", "source", kPing},
                                        {"i1", kPing, kPong},
                                        {"i2", kPong, kPong},
                                        {"k3", kPong, "destination"}}));
}

TEST_F(FilterTest, SwitchesItemsByIndexOrKernel) {
  auto filter = std::make_shared<NamedFilter>(queue_, "Base Filter");
  const auto k1 = kernel("k1");
  const auto k2 = kernel("k2");
  filter->add(k1).add(k2).add(kernel("k3"));
  // Index 5 is past the three items, so nothing changes and false comes back.
  EXPECT_FALSE(filter->set_enabled(5, false));
  // Matching is by kernel object, not by name, so a new k1 finds no item.
  EXPECT_FALSE(filter->set_enabled(kernel("k1"), false));  // an equal name is not the same kernel
  EXPECT_TRUE(filter->set_enabled(k2, false));
  EXPECT_TRUE(filter->set_enabled(2, false));
  filter->process(source_, destination_);
  // With k2 and k3 off, k1 is the last enabled kernel; it writes ping and the pass kernel copies
  // ping to the destination.
  EXPECT_EQ(steps(), (std::vector<Step>{{"k1", "source", kPing}, {"kernel_velmarin_pass", kPing, "destination"}}));

  // The items as added, with their switches.
  const std::vector<Filter::Item> items = filter->get_items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].kernel, k2);
  EXPECT_EQ(items[1].filter, nullptr);
  EXPECT_FALSE(items[1].enabled);
  EXPECT_TRUE(items[0].enabled);
  EXPECT_TRUE(filter->has_active_item());
  // Disabling the last enabled item leaves none active.
  filter->set_enabled(k1, false);
  EXPECT_FALSE(filter->has_active_item());
}

class PassThrough : public Kernel {
 public:
  using Kernel::Kernel;
  // Reporting pass-through makes Filter treat the kernel as disabled, both when routing and in
  // has_active_item.
  bool is_pass_through() const override { return true; }
};

// A kernel that would leave the picture as it is counts as switched off.
TEST_F(FilterTest, SkipsPassThroughKernelsLikeDisabledItems) {
  auto filter = std::make_shared<NamedFilter>(queue_, "Base Filter");
  const auto identity = std::make_shared<PassThrough>(queue_, "identity");
  filter->add(kernel("k1")).add(identity).add(kernel("k3"));
  filter->process(source_, destination_);
  EXPECT_EQ(steps(), (std::vector<Step>{{"k1", "source", kPing},
                                        {"k3", kPing, kPong},
                                        {"kernel_velmarin_pass", kPong, "destination"}}));
  auto only_identity = std::make_shared<NamedFilter>(queue_, "Base Filter");
  only_identity->add(identity);
  EXPECT_FALSE(only_identity->has_active_item());
}

TEST_F(FilterTest, RefusesItemsWithoutADestinationAndNullItems) {
  Filter filter(queue_);
  // A null source returns without work or error, before any item exists.
  filter.process(nullptr, destination_);  // no source: nothing to do
  filter.add(kernel("k1"));
  // Once an item is present, a null destination is an error rather than a no-op.
  EXPECT_THROW(filter.process(source_, nullptr), std::runtime_error);
  EXPECT_THROW(filter.add(std::shared_ptr<Kernel>()), std::invalid_argument);
  // None of the calls above reached a launch.
  EXPECT_TRUE(fake::state().launches.empty());
  // The default name when none is set.
  EXPECT_EQ(filter.get_name(), "velmarin::Filter");
}

}  // namespace
