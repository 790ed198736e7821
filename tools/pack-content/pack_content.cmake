# Where the host generator pack-content is (include this file): sets
#   MISTLANE_PACK_CONTENT      the command to run
#   MISTLANE_PACK_CONTENT_DEPS what a custom command that runs it depends on
# In the cross build the tool is the host project that tools/pack-content adds
# with ExternalProject; natively it is the executable target pack-content.
# (Both targets are created later, in tools/; target names resolve at
# generation time.)
if(CMAKE_CROSSCOMPILING)
  set(MISTLANE_PACK_CONTENT ${CMAKE_BINARY_DIR}/tools/pack-content/host/pack-content)
  set(MISTLANE_PACK_CONTENT_DEPS mistlane_pack_content_host ${MISTLANE_PACK_CONTENT})
else()
  set(MISTLANE_PACK_CONTENT $<TARGET_FILE:pack-content>)
  set(MISTLANE_PACK_CONTENT_DEPS pack-content)
endif()
