/*
 * Two image kernels. TransformKernel scales, moves and rotates a source into a destination;
 * WarpKernel maps it through a 3x3 perspective matrix kept in device memory.
 * TransformKernel::process draws into a scratch texture and then copies it with a PassKernel, so
 * source and destination may be the same texture. draw takes the one-pass Kernel::process when
 * they differ. Each kernel binds its own arguments in setup, after source and destination.
 */
#include "velmarin/gpu/transform_kernel.h"

#include <opencv2/imgproc.hpp>

#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/memory.h"
#include "velmarin/gpu/pass_kernel.h"

namespace velmarin {

// ---- TransformKernel -----------------------------------------------------------

TransformKernel::TransformKernel(CommandQueue command_queue, const Options& transform,
                                 std::shared_ptr<TextureHolder> source, std::shared_ptr<TextureHolder> destination,
                                 bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kernel_names::transformation, std::move(source), std::move(destination),
             wait_until_completed, library_path),
      transform_(transform) {}

void TransformKernel::process() {
  const std::shared_ptr<TextureHolder> destination = get_destination();
  // Without a destination, nothing is drawn.
  if (!destination) return;
  // Drawing into a texture of its own lets the source be the destination.
  const std::shared_ptr<TextureHolder> drawn = TextureHolder::Make(get_command_queue(), destination->get_desc());
  const std::shared_ptr<TextureHolder> source = get_source();
  // The destination is untouched until the copy, so reading and writing the same texture cannot
  // mix.
  execute([&](CommandEncoder& encoder) {
    encoder.set_arguments(CommandEncoder::kSourceArgument, source, drawn);
    setup(encoder);
    return CommandEncoder::Size::From(drawn);
  });
  // The copy follows this kernel's wait setting.
  PassKernel(get_command_queue(), drawn, destination, get_wait_completed()).process();
}

void TransformKernel::draw() {
  const std::shared_ptr<TextureHolder> source = get_source();
  // A missing source or a source that is the destination goes through the scratch-texture path.
  if (!source || source == get_destination()) return process();
  // Every texel of the destination is written: outside the picture, black.
  Kernel::process();
}

void TransformKernel::setup(CommandEncoder& encoder) {
  // The order must match the transformation kernel's parameters: scales, offsets, then angle.
  encoder.set_arguments(CommandEncoder::kFirstOwnArgument, transform_.scale_x, transform_.scale_y, transform_.x,
                        transform_.y, transform_.angle);
}

// ---- WarpKernel -------------------------------------------------------------------

WarpKernel::WarpKernel(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
                       std::shared_ptr<TextureHolder> destination, const Matrix& matrix, bool wait_until_completed,
                       const std::string& library_path)
    : Kernel(command_queue, kernel_names::warp, std::move(source), std::move(destination), wait_until_completed,
             library_path),
      matrix_(MemoryHolder::Make(command_queue, matrix.data(), sizeof matrix, TextureDesc::read_write)) {}

void WarpKernel::setup(CommandEncoder& encoder) { encoder.set_arguments(CommandEncoder::kFirstOwnArgument, matrix_); }

WarpKernel::Matrix WarpKernel::perspective_matrix(const Offsets& o, bool enabled) {
  // Unit-square corners. Each corner takes two of the eight offsets, pulled inward from its edges;
  // for example, o[0] = o[1] = 0.1 moves (0,1) to (0.1,0.9).
  const cv::Point2f source[4] = {{0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}};
  cv::Point2f target[4] = {source[0], source[1], source[2], source[3]};
  // When disabled, targets equal sources, so the matrix is the identity.
  if (enabled) {
    target[0] = {o[0], 1.0f - o[1]};
    target[1] = {1.0f - o[2], 1.0f - o[3]};
    target[2] = {1.0f - o[4], o[5]};
    target[3] = {o[6], o[7]};
  }
  const cv::Mat m = cv::getPerspectiveTransform(source, target, cv::DECOMP_LU);  // CV_64F
  Matrix result{};
  // Stored column-major as floats: result[1] is m(1,0) and result[3] is m(0,1).
  for (int column = 0; column < 3; ++column) {
    for (int row = 0; row < 3; ++row) {
      result[static_cast<std::size_t>(3 * column + row)] = static_cast<float>(m.at<double>(row, column));
    }
  }
  return result;
}

}  // namespace velmarin
