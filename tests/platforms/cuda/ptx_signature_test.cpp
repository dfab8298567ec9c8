// Every named kernel (launched or not) takes, in the compiled CUDA module,
// exactly the parameters the CUDA encoder sends: same count, same byte sizes.
//
// Both sides are derived, so new kernels are covered as they are added to
// kernel_names::launched (or kernel_names::unlaunched, bound the same way when
// a host comes to launch them):
//   - what the encoder sends: each parameter's declared type, read from the
//     kernel's signature in the kernel library (the preprocessed OpenCL text,
//     which keeps the portability type names such as vlmr_bool), is bound with
//     the host setter for that type on the real CUDA encoder;
//   - what the module expects: the .param list of the kernel's .entry in the PTX.
// A parameter type the table below does not know fails the test with its name:
// adding it is one line.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <vector>

#include "stand_in_driver.h"
#include "velmarin/framework/shaders/shared/stream_parameters.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/memory.h"
#include "velmarin/gpu/texture.h"
#include "velmarin/platforms/cuda/function.h"

namespace {

using velmarin::TextureDesc;
using Encoder = velmarin::cuda::CommandEncoder;
using Setter = std::function<void(Encoder&, std::uint32_t)>;

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The parameter list between the parentheses after `marker`, split at commas.
std::vector<std::string> parameter_list(const std::string& text, const std::string& marker) {
  const std::size_t at = text.find(marker);
  if (at == std::string::npos) return {"<missing>"};
  const std::size_t open = at + marker.size();
  const std::size_t close = text.find(')', open);
  std::vector<std::string> parameters;
  std::stringstream list(text.substr(open, close - open));
  for (std::string item; std::getline(list, item, ',');) {
    if (!trim(item).empty()) parameters.push_back(trim(item));
  }
  return parameters;
}

// The declared type of an OpenCL parameter, without qualifiers and name.
std::string declared_type(const std::string& parameter) {
  std::stringstream words(parameter);
  std::vector<std::string> kept;
  for (std::string word; words >> word;) {
    if (word == "__read_only" || word == "__write_only" || word == "const" || word == "__global" ||
        word == "__constant" || word == "restrict")
      continue;
    kept.push_back(word);
  }
  if (kept.empty()) return "";
  const bool pointer = parameter.find('*') != std::string::npos;
  kept.pop_back();  // the name
  std::string type;
  for (const std::string& word : kept) type += (type.empty() ? "" : " ") + word;
  std::erase(type, '*');
  return pointer ? "pointer" : trim(type);
}

// Byte sizes of a .entry's parameters in PTX.
std::vector<std::size_t> ptx_parameter_sizes(const std::string& ptx, const std::string& kernel) {
  std::vector<std::size_t> sizes;
  const std::size_t at = ptx.find(".entry " + kernel + "(");
  if (at == std::string::npos) return {0};
  const std::size_t close = ptx.find(')', at);
  const std::string list = ptx.substr(at, close - at);
  static const std::regex param(R"(\.param\s+(?:\.align\s+\d+\s+)?\.([a-z])(\d+)(?:[^,\[]*?\[(\d+)\])?)");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), param); it != std::sregex_iterator(); ++it) {
    const std::size_t element = std::stoul((*it)[2]) / 8;
    const std::size_t count = (*it)[3].matched ? std::stoul((*it)[3]) : 1;
    sizes.push_back(element * count);
  }
  return sizes;
}

class CudaPtxSignature : public ::testing::Test {
 protected:
  std::shared_ptr<velmarin::TextureHolder> texture(TextureDesc::Type type) {
    TextureDesc desc;
    desc.width = 2;
    desc.height = type == TextureDesc::i1d ? 1 : 2;
    desc.depth = type == TextureDesc::i3d ? 2 : 1;
    desc.type = type;
    return velmarin::TextureHolder::Make(stream, desc);
  }

  // The host setter a kernel parameter of each declared type is bound with.
  std::map<std::string, Setter> setters() {
    namespace math = velmarin::math;
    auto value = [](auto v) { return Setter([v](Encoder& e, std::uint32_t i) { e.set(v, i); }); };
    auto record = [](std::size_t size) {
      return Setter([size](Encoder& e, std::uint32_t i) { e.set(std::vector<std::byte>(size).data(), size, i); });
    };
    auto image = [this](TextureDesc::Type type) {
      auto bound = texture(type);
      return Setter([bound](Encoder& e, std::uint32_t i) { e.set(bound, i); });
    };
    auto buffer = velmarin::MemoryHolder::Make(stream, nullptr, 64, 1);
    return {
        {"image1d_t", image(TextureDesc::i1d)},
        {"image2d_t", image(TextureDesc::i2d)},
        {"image3d_t", image(TextureDesc::i3d)},
        {"pointer", Setter([buffer](Encoder& e, std::uint32_t i) { e.set(buffer, i); })},
        {"vlmr_bool", value(true)},
        {"int", value(std::int32_t{0})},
        {"uint", value(std::uint32_t{0})},
        {"float", value(0.0f)},
        {"short", value(std::int16_t{0})},
        {"ushort", value(std::uint16_t{0})},
        {"char", value(std::int8_t{0})},
        {"uchar", value(std::uint8_t{0})},
        {"int2", value(math::int2{})},
        {"int3", value(math::int3{})},
        {"int4", value(math::int4{})},
        {"uint2", value(math::uint2{})},
        {"uint3", value(math::uint3{})},
        {"uint4", value(math::uint4{})},
        {"float2", value(math::float2{0.0f, 0.0f})},
        {"float3", value(math::float3{0.0f, 0.0f, 0.0f})},
        {"float4", value(math::float4{0.0f, 0.0f, 0.0f, 0.0f})},
        {"float16", value(math::float4x4::identity())},
        {"VLMR_StreamMatrixArgument", value(math::float4x4::identity())},
        {"VLMR_TransformDirection", value(std::int32_t{0})},
        {"VLMR_BlendingMode", value(std::int32_t{0})},
        {"VLMR_PrintExposureModel", value(std::int32_t{0})},
        {"float3x3", value(math::float3x3{})},
        {"VLMR_GammaParameters", record(sizeof(VLMR_GammaParameters))},
        {"VLMR_LogParameters", record(sizeof(VLMR_LogParameters))},
        {"VLMR_LutParameters", record(sizeof(VLMR_LutParameters))},
    };
  }

  velmarin::testing::StandInDriver driver;
  CUstream stream = driver.add_stream();
  std::shared_ptr<velmarin::cuda::Command> command = std::make_shared<velmarin::cuda::Command>(stream, false);
};

TEST_F(CudaPtxSignature, EveryNamedKernelTakesWhatTheEncoderSends) {
  const std::string ptx = read_text(VELMARIN_KERNEL_PTX);
  const std::string library = read_text(VELMARIN_OPENCL_LIBRARY_FILE);
  ASSERT_FALSE(ptx.empty()) << VELMARIN_KERNEL_PTX;
  ASSERT_FALSE(library.empty()) << VELMARIN_OPENCL_LIBRARY_FILE;
  const std::map<std::string, Setter> by_type = setters();

  std::vector<const char*> names(velmarin::kernel_names::launched.begin(), velmarin::kernel_names::launched.end());
  names.insert(names.end(), velmarin::kernel_names::unlaunched.begin(), velmarin::kernel_names::unlaunched.end());
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::vector<std::string> parameters = parameter_list(library, std::string("__kernel void ") + name + "(");
    velmarin::cuda::Function function(command, name, "/opt/kernels/signatures.fatbin");
    Encoder encoder(function);
    for (std::uint32_t i = 0; i < parameters.size(); ++i) {
      const std::string type = declared_type(parameters[i]);
      const auto setter = by_type.find(type);
      ASSERT_NE(setter, by_type.end()) << "no host setter for kernel parameter type '" << type << "' ("
                                       << parameters[i] << ")";
      setter->second(encoder, i);
    }
    std::vector<std::size_t> sent;
    for (const void* argument : encoder.get_launch_arguments()) {
      (void)argument;
      sent.push_back(encoder.get_argument(static_cast<std::uint32_t>(sent.size())).size());
    }
    EXPECT_EQ(sent, ptx_parameter_sizes(ptx, name));
  }
}

TEST(CudaPtxParsing, ReadsScalarAndAggregateParameters) {
  const std::string ptx =
      ".visible .entry k(\n\t.param .align 8 .b8 k_param_0[48],\n\t.param .u8 k_param_1,\n"
      "\t.param .u64 .ptr .align 1 k_param_2,\n\t.param .align 4 .b8 k_param_3[12],\n\t.param .f32 k_param_4\n)\n";
  EXPECT_EQ(ptx_parameter_sizes(ptx, "k"), (std::vector<std::size_t>{48, 1, 8, 12, 4}));
  EXPECT_EQ(declared_type("__read_only image2d_t source"), "image2d_t");
  EXPECT_EQ(declared_type("__global const float* restrict p_Input"), "pointer");
  EXPECT_EQ(declared_type("vlmr_bool horizon"), "vlmr_bool");
}

}  // namespace
