/*
 * Checks WarpKernel::perspective_matrix, which builds a 3x3 homography stored column by column
 * from eight corner offsets, or the identity when disabled. Enabled, the matrix must carry each
 * unit-square corner onto its offset target and agree entry by entry with OpenCV's findHomography
 * through the same four points.
 */
#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include "velmarin/gpu/transform_kernel.h"

namespace {

using velmarin::WarpKernel;

// M (column order) applied to a point of the unit square, with the
// homogeneous divide.
cv::Point2d apply(const WarpKernel::Matrix& m, double x, double y) {
  // Column order puts entry (row, column) at 3 * column + row, so the third row is m[2], m[5],
  // m[8].
  const double w = m[2] * x + m[5] * y + m[8];
  return {(m[0] * x + m[3] * y + m[6]) / w, (m[1] * x + m[4] * y + m[7]) / w};
}

TEST(PerspectiveMatrix, DisabledIsTheIdentity) {
  const WarpKernel::Offsets offsets = {0.1f, 0.2f, 0.1f, 0.1f, 0.05f, 0.1f, 0.2f, 0.0f};
  EXPECT_EQ(WarpKernel::perspective_matrix(offsets, false), (WarpKernel::Matrix{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST(PerspectiveMatrix, MovesTheCornersOntoTheirTargets) {
  const WarpKernel::Offsets o = {0.1f, 0.2f, 0.15f, 0.05f, 0.2f, 0.1f, 0.05f, 0.25f};
  const WarpKernel::Matrix m = WarpKernel::perspective_matrix(o, true);
  const std::vector<cv::Point2d> corners = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  // Offsets pull each corner inward in pairs: (0, 1) goes to (o[0], 1 - o[1]), (1, 0) to (1 -
  // o[4], o[5]).
  const std::vector<cv::Point2d> targets = {{o[0], 1 - o[1]}, {1 - o[2], 1 - o[3]}, {1 - o[4], o[5]}, {o[6], o[7]}};
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const cv::Point2d p = apply(m, corners[i].x, corners[i].y);
    EXPECT_NEAR(p.x, targets[i].x, 1e-6) << "corner " << i;
    EXPECT_NEAR(p.y, targets[i].y, 1e-6) << "corner " << i;
  }
  // The homography through the same four points, by another solver.
  const cv::Mat h = cv::findHomography(corners, targets, 0);
  ASSERT_FALSE(h.empty());
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      EXPECT_NEAR(m[std::size_t(3 * column + row)], h.at<double>(row, column), 1e-5) << row << "," << column;
    }
  }
}

}  // namespace
