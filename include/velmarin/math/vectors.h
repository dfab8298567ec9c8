#pragma once
// Small host-side float vectors: kernel options, palette colours, positions.
//
// Each vector is a fixed column of floats held inside the object, with named
// component members (x, y, z, w) that read and write the vector's own
// elements. A component member holds a pointer to its element, so copies and
// assignments rebind it to the destination's own storage rather than copying
// the pointer; that keeps every component bound to its own vector for the
// vector's whole life.
//
// The columns are kept free of the linear-algebra library on purpose: these
// types appear in the State, which nearly every source includes.

#include <cstddef>
#include <initializer_list>
#include <stdexcept>

namespace velmarin::math {

// One named component of a vector.
class property {
 public:
  explicit property(float* element) : element_(element) {}
  property(const property&) = delete;
  // Assigning a component assigns its value, never the binding.
  property& operator=(const property& other) {
    *element_ = *other.element_;
    return *this;
  }
  property& operator=(float value) {
    *element_ = value;
    return *this;
  }

  void set(const float& value) { *element_ = value; }
  float get() const { return *element_; }
  float& ref() { return *element_; }
  const float& ref() const { return *element_; }
  operator float() const { return *element_; }

 private:
  float* element_;
};

// A fixed-size column of N floats, zero-initialised.
template <std::size_t N>
class fixed_column {
 public:
  static constexpr std::size_t n_elem = N;

  fixed_column() = default;
  fixed_column(std::initializer_list<float> values) {
    if (values.size() > N) throw std::logic_error("Col::fixed: initialiser list is too long");
    std::size_t i = 0;
    for (const float v : values) elements_[i++] = v;
  }

  float& operator[](std::size_t i) { return elements_[i]; }
  const float& operator[](std::size_t i) const { return elements_[i]; }
  float& operator()(std::size_t i) { return elements_[i]; }
  const float& operator()(std::size_t i) const { return elements_[i]; }
  float& at(std::size_t i) {
    if (i >= N) throw std::out_of_range("fixed_column::at: index out of bounds");
    return elements_[i];
  }
  const float& at(std::size_t i) const { return const_cast<fixed_column*>(this)->at(i); }

  static constexpr std::size_t size() { return N; }
  float* memptr() { return elements_; }
  const float* memptr() const { return elements_; }
  float* begin() { return elements_; }
  float* end() { return elements_ + N; }
  const float* begin() const { return elements_; }
  const float* end() const { return elements_ + N; }

  bool operator==(const fixed_column& other) const {
    for (std::size_t i = 0; i < N; ++i)
      if (elements_[i] != other.elements_[i]) return false;
    return true;
  }

 private:
  float elements_[N] = {};
};

struct float2 : fixed_column<2> {
  property x{memptr() + 0};
  property y{memptr() + 1};

  float2() = default;
  float2(std::initializer_list<float> values) : fixed_column<2>(values) {}
  float2(const float2& other) : fixed_column<2>(other) {}
  float2& operator=(const float2& other) {
    fixed_column<2>::operator=(other);
    return *this;
  }
};

struct float3 : fixed_column<3> {
  property x{memptr() + 0};
  property y{memptr() + 1};
  property z{memptr() + 2};

  float3() = default;
  float3(std::initializer_list<float> values) : fixed_column<3>(values) {}
  float3(const float3& other) : fixed_column<3>(other) {}
  float3& operator=(const float3& other) {
    fixed_column<3>::operator=(other);
    return *this;
  }
};

struct float4 : fixed_column<4> {
  property x{memptr() + 0};
  property y{memptr() + 1};
  property z{memptr() + 2};
  property w{memptr() + 3};

  float4() = default;
  float4(std::initializer_list<float> values) : fixed_column<4>(values) {}
  float4(const float4& other) : fixed_column<4>(other) {}
  float4& operator=(const float4& other) {
    fixed_column<4>::operator=(other);
    return *this;
  }
};

}  // namespace velmarin::math
