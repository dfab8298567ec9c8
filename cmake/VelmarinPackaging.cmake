# Debian packages of the deliverables, one per GPU back end, made by
# `cpack -G DEB` in the build folder from the install components of the
# bundles (velmarin_add_ofx_bundle INSTALL_COMPONENT). Only the bundles this
# build made are packaged: the CUDA one exists only where nvcc was found.
#
# Both bundles carry the same plug-in identifier, so a host that finds both
# picks one at random: the packages conflict with each other and provide one
# virtual name.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmarin-monitor)
set(CPACK_PACKAGE_VENDOR "Velmarin")
set(CPACK_PACKAGE_CONTACT "Velmarin Monitor developers")
# The plug-in's own version (major.minor, as the bundle describes itself).
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL opencl)
if(VELMARIN_WITH_CUDA)
  list(APPEND CPACK_COMPONENTS_ALL cuda)
endif()

# The install folder is absolute (/usr/OFX/Plugins): staged through DESTDIR,
# the packages are made without writing outside the build folder. The prefix,
# which CPack makes as a folder of the package, holds nothing else: /usr, not
# /usr/local, which packages must leave alone.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
# Shipped binaries without their debug information.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Run-time dependencies from the NEEDED libraries of each bundle.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(velmarin_package_summary "exposure monitoring effect for OpenFX hosts")
set(velmarin_package_body
  "An OpenFX image effect for editing and grading hosts: false colours by\nexposure zone and clipping indication, after an input colour-space\ntransform.")

set(CPACK_DEBIAN_OPENCL_PACKAGE_NAME velmarin-monitor-opencl)
set(CPACK_DEBIAN_OPENCL_PACKAGE_DEPENDS "ocl-icd-libopencl1")
set(CPACK_DEBIAN_OPENCL_PACKAGE_CONFLICTS velmarin-monitor-cuda)
set(CPACK_DEBIAN_OPENCL_PACKAGE_PROVIDES velmarin-monitor)
set(CPACK_COMPONENT_OPENCL_DESCRIPTION
  "${velmarin_package_summary} (OpenCL)\n${velmarin_package_body}\nIt renders on an OpenCL GPU only, in hosts that render OFX effects on\nOpenCL. Install this package or velmarin-monitor-cuda, not both.")

set(CPACK_DEBIAN_CUDA_PACKAGE_NAME velmarin-monitor-cuda)
set(CPACK_DEBIAN_CUDA_PACKAGE_CONFLICTS velmarin-monitor-opencl)
set(CPACK_DEBIAN_CUDA_PACKAGE_PROVIDES velmarin-monitor)
set(CPACK_COMPONENT_CUDA_DESCRIPTION
  "${velmarin_package_summary} (CUDA)\n${velmarin_package_body}\nIt renders on an NVIDIA GPU with CUDA only and needs the NVIDIA driver.\nInstall this package or velmarin-monitor-opencl, not both.")

include(CPack)
