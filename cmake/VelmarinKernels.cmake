# Build rules of the kernel library: one set of kernel files, two products.
#
#   OpenCL  the main kernel file preprocessed into one OpenCL C text
#           (velmarin_opencl_library), embedded into a library as read-only data.
#   CUDA    the same file compiled by nvcc into default.fatbin (one SASS
#           architecture plus PTX for newer devices) and a PTX file for tests;
#           only when nvcc is found, the build works without it.

# The embedded text is assembled with .incbin, so the ASM language is needed.
# It has no compiler launcher: a cache keyed on the assembler input would not
# see the embedded file change.
enable_language(ASM)

set(VELMARIN_KERNEL_INCLUDE_DIRS
  "${VELMARIN_SOURCE_DIR}/include"
  "${VELMARIN_SOURCE_DIR}/framework/include")

set(VELMARIN_KERNEL_MAIN "${VELMARIN_SOURCE_DIR}/framework/shaders/opencl/VelmarinKernel")
set(VELMARIN_KERNEL_OUTPUT_DIR "${CMAKE_BINARY_DIR}/kernels")

# velmarin_preprocess_opencl(<output> <source>)
# Runs the C preprocessor over an OpenCL kernel file with the kernel include
# folders. Host macros are switched off (-undef) so nothing of the build
# machine leaks into the text; __OPENCL_VERSION__ and VLMR_OPENCL select the
# OpenCL spellings of the portability layer. Paths are relative to the source
# tree, so the line markers (kept for build logs) do not name the build machine.
function(velmarin_preprocess_opencl output source)
  set(include_flags "")
  set(absolute_include_flags "")
  foreach(dir IN LISTS VELMARIN_KERNEL_INCLUDE_DIRS)
    file(RELATIVE_PATH relative "${VELMARIN_SOURCE_DIR}" "${dir}")
    list(APPEND include_flags "-I${relative}")
    list(APPEND absolute_include_flags "-I${dir}")
  endforeach()
  file(RELATIVE_PATH relative_source "${VELMARIN_SOURCE_DIR}" "${source}")
  set(preprocess "${CMAKE_C_COMPILER}" -E -x c -undef -nostdinc -D__OPENCL_VERSION__=120 -DVLMR_OPENCL=1)
  # The text is made with relative paths; the dependency list, which the build
  # tool reads, with absolute ones.
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${preprocess} ${include_flags} -o "${output}" "${relative_source}"
    COMMAND ${preprocess} ${absolute_include_flags} -M -MF "${output}.d" -MT "${output}" "${source}"
    DEPENDS "${source}"
    DEPFILE "${output}.d"
    WORKING_DIRECTORY "${VELMARIN_SOURCE_DIR}"
    COMMENT "Preprocessing OpenCL kernels ${relative_source}"
    VERBATIM)
endfunction()

# velmarin_embed_text(<target> <symbol> <file> [EXPORTED])
# Adds to <target> the bytes of <file> as the read-only symbol <symbol>,
# followed by a NUL and by <symbol>_len, the byte count without the NUL as a
# 32-bit integer. Hidden unless EXPORTED (exported symbols can be found by name
# in the running process).
function(velmarin_embed_text target symbol file)
  cmake_parse_arguments(ARG "EXPORTED" "" "" ${ARGN})
  set(visibility ".hidden ${symbol}\n  .hidden ${symbol}_len")
  if(ARG_EXPORTED)
    set(visibility "")
  endif()
  set(assembly "${CMAKE_CURRENT_BINARY_DIR}/${symbol}.S")
  file(WRITE "${assembly}.in" "\
  .section .rodata.${symbol}, \"a\", @progbits
  .global ${symbol}
  .global ${symbol}_len
  ${visibility}
  .type ${symbol}, @object
  .type ${symbol}_len, @object
  .balign 16
${symbol}:
  .incbin \"${file}\"
${symbol}_end:
  .byte 0
  .size ${symbol}, . - ${symbol}
  .balign 4
${symbol}_len:
  .long ${symbol}_end - ${symbol}
  .size ${symbol}_len, 4
  .section .note.GNU-stack, \"\", @progbits
")
  configure_file("${assembly}.in" "${assembly}" COPYONLY)
  set_source_files_properties("${assembly}" PROPERTIES OBJECT_DEPENDS "${file}" GENERATED TRUE)
  target_sources(${target} PRIVATE "${assembly}")
endfunction()

# The OpenCL text of the main kernel library.
set(VELMARIN_OPENCL_LIBRARY_SOURCE "${VELMARIN_KERNEL_OUTPUT_DIR}/VelmarinKernel.cl")
velmarin_preprocess_opencl("${VELMARIN_OPENCL_LIBRARY_SOURCE}" "${VELMARIN_KERNEL_MAIN}")
add_custom_target(velmarin_opencl_kernels DEPENDS "${VELMARIN_OPENCL_LIBRARY_SOURCE}")

# Tests that run OpenCL kernels share PoCL's kernel cache and the
# compiled-program cache in the build tree, so repeated runs do not compile
# again. They require the fixture "opencl_kernels" (set up by the OpenCL back
# end's tests), which builds the kernel libraries once before tests run in
# parallel: PoCL can write a damaged program binary when several processes
# build the same program into one cache at the same time.
set(VELMARIN_OPENCL_TEST_ENVIRONMENT
  "POCL_CACHE_DIR=${CMAKE_BINARY_DIR}/test_cache/pocl"
  "VELMARIN_TEST_CACHE_ROOT=${CMAKE_BINARY_DIR}/test_cache")
set(VELMARIN_OPENCL_TEST_PROPERTIES FIXTURES_REQUIRED opencl_kernels)

# The CUDA module, when a CUDA compiler is present.
option(VELMARIN_CUDA_KERNELS "Build the CUDA kernel module when nvcc is found" ON)
if(VELMARIN_CUDA_KERNELS)
  find_program(VELMARIN_NVCC nvcc HINTS /usr/local/cuda/bin)
endif()
# Turing SASS plus its PTX, which newer devices compile at load: one
# architecture keeps the kernel build short.
set(VELMARIN_CUDA_ARCHITECTURE 75 CACHE STRING "CUDA architecture of the SASS in default.fatbin")

if(VELMARIN_NVCC)
  set(VELMARIN_CUDA_FATBIN "${VELMARIN_KERNEL_OUTPUT_DIR}/default.fatbin")
  set(VELMARIN_CUDA_PTX "${VELMARIN_KERNEL_OUTPUT_DIR}/VelmarinKernel.ptx")
  set(nvcc_flags -x cu -std=c++17 -O3)
  foreach(dir IN LISTS VELMARIN_KERNEL_INCLUDE_DIRS)
    list(APPEND nvcc_flags "-I${dir}")
  endforeach()
  set(arch "${VELMARIN_CUDA_ARCHITECTURE}")
  add_custom_command(
    OUTPUT "${VELMARIN_CUDA_FATBIN}"
    COMMAND "${VELMARIN_NVCC}" ${nvcc_flags} --fatbin
            "-gencode=arch=compute_${arch},code=sm_${arch}"
            "-gencode=arch=compute_${arch},code=compute_${arch}"
            -MD -MF "${VELMARIN_CUDA_FATBIN}.d" -MT "${VELMARIN_CUDA_FATBIN}"
            -o "${VELMARIN_CUDA_FATBIN}" "${VELMARIN_KERNEL_MAIN}"
    DEPENDS "${VELMARIN_KERNEL_MAIN}"
    DEPFILE "${VELMARIN_CUDA_FATBIN}.d"
    COMMENT "Compiling CUDA kernels default.fatbin"
    VERBATIM)
  add_custom_command(
    OUTPUT "${VELMARIN_CUDA_PTX}"
    COMMAND "${VELMARIN_NVCC}" ${nvcc_flags} --ptx "-arch=compute_${arch}"
            -MD -MF "${VELMARIN_CUDA_PTX}.d" -MT "${VELMARIN_CUDA_PTX}"
            -o "${VELMARIN_CUDA_PTX}" "${VELMARIN_KERNEL_MAIN}"
    DEPENDS "${VELMARIN_KERNEL_MAIN}"
    DEPFILE "${VELMARIN_CUDA_PTX}.d"
    COMMENT "Compiling CUDA kernels to PTX"
    VERBATIM)
  add_custom_target(velmarin_cuda_kernels ALL DEPENDS "${VELMARIN_CUDA_FATBIN}" "${VELMARIN_CUDA_PTX}")
endif()

# The CUDA back end comes with the kernel module: its host code compiles
# against the toolkit's headers and links the toolkit's static runtime.
set(VELMARIN_WITH_CUDA OFF)
if(VELMARIN_NVCC)
  find_package(CUDAToolkit QUIET)
  if(CUDAToolkit_FOUND)
    set(VELMARIN_WITH_CUDA ON)
  endif()
endif()
