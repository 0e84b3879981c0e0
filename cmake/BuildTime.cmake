# Writes OUTPUT, the build-time source, with the time of this build: string(TIMESTAMP) takes
# SOURCE_DATE_EPOCH when it is set. Run as: cmake -DOUTPUT=<file> -P BuildTime.cmake
string(TIMESTAMP ZELVO_BUILD_TIME "%s" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildTime.cpp.in ${OUTPUT} @ONLY)
