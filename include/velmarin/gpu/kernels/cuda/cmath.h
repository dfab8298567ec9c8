/*
 * Gives CUDA's float2, float3 and float4 the operators and OpenCL-style built-ins that shared
 * kernel code expects, plus scalar clamp, mix, smoothstep and step. Two macros stamp out the same
 * set of overloads for each vector type: one maps scalar float maths over components, the other
 * builds arithmetic on a component-wise expansion. The order of definitions matters: dot comes
 * first because normalize and length call it, and the maths set is expanded before the arithmetic
 * set because the vector clamp, min and max call the vector fminf and fmaxf.
 */
#ifndef VELMARIN_GPU_KERNELS_CUDA_CMATH_H
#define VELMARIN_GPU_KERNELS_CUDA_CMATH_H
/* The OpenCL C vector arithmetic and built-in functions that shared kernel
 * code uses, for CUDA's float2/3/4 (which have no operators of their own). */

/* Component-wise application of a binary expression. */
#define VLMR_F2(op, a, b) make_float2((a).x op (b).x, (a).y op (b).y)
/* The operator token is pasted between matching components, so (a) and (b) are each evaluated once
   per component; the generated functions pass only parameters here. */
#define VLMR_F3(op, a, b) make_float3((a).x op (b).x, (a).y op (b).y, (a).z op (b).z)
#define VLMR_F4(op, a, b) make_float4((a).x op (b).x, (a).y op (b).y, (a).z op (b).z, (a).w op (b).w)
/* Broadcasts a scalar to every component, which lets the scalar-vector operators reuse the
   vector-vector ones. */
#define VLMR_S2(s) make_float2((s), (s))
#define VLMR_S3(s) make_float3((s), (s), (s))
#define VLMR_S4(s) make_float4((s), (s), (s), (s))

/* Every operator reduces to the four component-wise ones, so 2.0f - v is (2 - v.x, 2 - v.y, ...).
   Unary minus is 0 - a, which gives +0 rather than -0 for a zero component. In smoothstep, x
   halfway between the edges gives t = 0.5, and 0.25 x (3 - 1) = 0.5. normalize of a zero vector
   multiplies 0 by rsqrtf(0), which is infinite, so every component is NaN. */
#define VLMR_FLOAT_VECTOR(T, F, S)                                              \
  VLMR_FUNC T operator+(T a, T b) { return F(+, a, b); }                        \
  VLMR_FUNC T operator-(T a, T b) { return F(-, a, b); }                        \
  VLMR_FUNC T operator*(T a, T b) { return F(*, a, b); }                        \
  VLMR_FUNC T operator/(T a, T b) { return F(/, a, b); }                        \
  VLMR_FUNC T operator+(T a, float s) { return a + S(s); }                      \
  VLMR_FUNC T operator-(T a, float s) { return a - S(s); }                      \
  VLMR_FUNC T operator*(T a, float s) { return a * S(s); }                      \
  VLMR_FUNC T operator/(T a, float s) { return a / S(s); }                      \
  VLMR_FUNC T operator+(float s, T a) { return S(s) + a; }                      \
  VLMR_FUNC T operator-(float s, T a) { return S(s) - a; }                      \
  VLMR_FUNC T operator*(float s, T a) { return S(s) * a; }                      \
  VLMR_FUNC T operator/(float s, T a) { return S(s) / a; }                      \
  VLMR_FUNC T operator-(T a) { return S(0.0f) - a; }                            \
  VLMR_FUNC T& operator+=(T& a, T b) { return a = a + b; }                      \
  VLMR_FUNC T& operator-=(T& a, T b) { return a = a - b; }                      \
  VLMR_FUNC T& operator*=(T& a, T b) { return a = a * b; }                      \
  VLMR_FUNC T& operator/=(T& a, T b) { return a = a / b; }                      \
  VLMR_FUNC T& operator*=(T& a, float s) { return a = a * s; }                  \
  VLMR_FUNC T& operator/=(T& a, float s) { return a = a / s; }                  \
  VLMR_FUNC T clamp(T v, T lo, T hi) { return fminf(fmaxf(v, lo), hi); }        \
  VLMR_FUNC T clamp(T v, float lo, float hi) { return clamp(v, S(lo), S(hi)); } \
  VLMR_FUNC T mix(T a, T b, T t) { return a + (b - a) * t; }                    \
  VLMR_FUNC T mix(T a, T b, float t) { return a + (b - a) * t; }                \
  VLMR_FUNC T min(T a, T b) { return fminf(a, b); }                             \
  VLMR_FUNC T max(T a, T b) { return fmaxf(a, b); }                             \
  VLMR_FUNC T smoothstep(T e0, T e1, T x) {                                     \
    T t = clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);                              \
    return t * t * (S(3.0f) - 2.0f * t);                                        \
  }                                                                             \
  VLMR_FUNC T normalize(T v) { return v * rsqrtf(dot(v, v)); }                  \
  VLMR_FUNC float length(T v) { return sqrtf(dot(v, v)); }

/* Component-wise forms of the float maths functions. */
#define VLMR_MAP2(f, a) make_float2(f((a).x), f((a).y))
/* Applies a unary scalar function to each component in turn. */
#define VLMR_MAP3(f, a) make_float3(f((a).x), f((a).y), f((a).z))
#define VLMR_MAP4(f, a) make_float4(f((a).x), f((a).y), f((a).z), f((a).w))
/* Applies a binary scalar function to matching components of two vectors. */
#define VLMR_ZIP2(f, a, b) make_float2(f((a).x, (b).x), f((a).y, (b).y))
#define VLMR_ZIP3(f, a, b) make_float3(f((a).x, (b).x), f((a).y, (b).y), f((a).z, (b).z))
#define VLMR_ZIP4(f, a, b) make_float4(f((a).x, (b).x), f((a).y, (b).y), f((a).z, (b).z), f((a).w, (b).w))

/* Both the suffixed and the plain names call the single-precision scalar functions, so exp or pow
   on a vector never widens to double. */
#define VLMR_VECTOR_MATHS(T, MAP, ZIP)                                  \
  VLMR_FUNC T floorf(T a) { return MAP(::floorf, a); }                  \
  VLMR_FUNC T floor(T a) { return MAP(::floorf, a); }                   \
  VLMR_FUNC T fabsf(T a) { return MAP(::fabsf, a); }                    \
  VLMR_FUNC T sin(T a) { return MAP(::sinf, a); }                       \
  VLMR_FUNC T cos(T a) { return MAP(::cosf, a); }                       \
  VLMR_FUNC T fabs(T a) { return MAP(::fabsf, a); }                     \
  VLMR_FUNC T sqrtf(T a) { return MAP(::sqrtf, a); }                    \
  VLMR_FUNC T sqrt(T a) { return MAP(::sqrtf, a); }                     \
  VLMR_FUNC T expf(T a) { return MAP(::expf, a); }                      \
  VLMR_FUNC T exp(T a) { return MAP(::expf, a); }                       \
  VLMR_FUNC T logf(T a) { return MAP(::logf, a); }                      \
  VLMR_FUNC T log(T a) { return MAP(::logf, a); }                       \
  VLMR_FUNC T log2f(T a) { return MAP(::log2f, a); }                    \
  VLMR_FUNC T log2(T a) { return MAP(::log2f, a); }                     \
  VLMR_FUNC T exp2f(T a) { return MAP(::exp2f, a); }                    \
  VLMR_FUNC T exp2(T a) { return MAP(::exp2f, a); }                     \
  VLMR_FUNC T log10f(T a) { return MAP(::log10f, a); }                  \
  VLMR_FUNC T powf(T a, T b) { return ZIP(::powf, a, b); }              \
  VLMR_FUNC T pow(T a, T b) { return ZIP(::powf, a, b); }               \
  VLMR_FUNC T fmodf(T a, T b) { return ZIP(::fmodf, a, b); }            \
  VLMR_FUNC T fmod(T a, T b) { return ZIP(::fmodf, a, b); }             \
  VLMR_FUNC T fminf(T a, T b) { return ZIP(::fminf, a, b); }            \
  VLMR_FUNC T fmaxf(T a, T b) { return ZIP(::fmaxf, a, b); }

/* Defined before the macro expansions because the generated normalize and length call dot. */
VLMR_FUNC float dot(float2 a, float2 b) { return a.x * b.x + a.y * b.y; }
VLMR_FUNC float dot(float3 a, float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
VLMR_FUNC float dot(float4 a, float4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

/* The maths set must come before the arithmetic set, whose clamp, min and max need the vector
   fminf and fmaxf. */
VLMR_VECTOR_MATHS(float2, VLMR_MAP2, VLMR_ZIP2)
VLMR_VECTOR_MATHS(float3, VLMR_MAP3, VLMR_ZIP3)
VLMR_VECTOR_MATHS(float4, VLMR_MAP4, VLMR_ZIP4)
VLMR_FLOAT_VECTOR(float2, VLMR_F2, VLMR_S2)
VLMR_FLOAT_VECTOR(float3, VLMR_F3, VLMR_S3)
VLMR_FLOAT_VECTOR(float4, VLMR_F4, VLMR_S4)

/* The sines of two float4 in place (one eight-lane call in OpenCL). */
VLMR_FUNC void vlmr_sin4x2(float4* a, float4* b) {
  *a = sin(*a);
  *b = sin(*b);
}

/* exp2(y log2 x) for four float4 in place, one exponent for all (one
 * sixteen-lane call of each function in OpenCL). */
VLMR_FUNC void vlmr_exp2_log2_4x4(float4* x, float4 y) {
  /* x points to four consecutive float4 that all share the exponent y. The result is x to the
     power y per component, for example x = 8 and y = 1/3 give log2 = 3, then 1, then exp2 = 2. A
     zero x with positive y gives 0, and a negative x gives NaN. */
  for (int k = 0; k < 4; ++k) x[k] = exp2f(y * log2f(x[k]));
}

/* exp2(y log2 x) for two float4 in place (one eight-lane call of each
 * function in OpenCL). */
VLMR_FUNC void vlmr_exp2_log2_4x2(float4* a, float4 ya, float4* b, float4 yb) {
  *a = exp2f(ya * log2f(*a));
  *b = exp2f(yb * log2f(*b));
}

/* Applies the lower bound first and the upper bound last, so hi wins when lo > hi. A NaN v becomes
   lo, because fmaxf ignores the NaN. */
VLMR_FUNC float clamp(float v, float lo, float hi) { return fminf(fmaxf(v, lo), hi); }
/* Here min comes first and max last, so lo wins when hi < lo. For example, clamp(5, 0, -1) gives
   min(5, -1) = -1 and then max(0, -1) = 0. */
VLMR_FUNC int clamp(int v, int lo, int hi) { return max(lo, min(v, hi)); }
/* t = 0 returns a exactly; t = 1 returns a + (b - a), which can differ from b by rounding. */
VLMR_FUNC float mix(float a, float b, float t) { return a + (b - a) * t; }
/* Values at or below e0 give 0 and values at or above e1 give 1 when e0 < e1. The cubic has zero
   slope at both ends. */
VLMR_FUNC float smoothstep(float e0, float e1, float x) {
  float t = clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}
/* x equal to edge gives 1. A NaN x also gives 1, since the comparison is false. */
VLMR_FUNC float step(float edge, float x) { return x < edge ? 0.0f : 1.0f; }

#endif
