# The fuzz targets, one line each: name, its file in fuzz/ and the libraries it fuzzes. Read by
# fuzz/ (the libFuzzer builds) and by tests/fuzz/ (the replay of fuzz/regressions/).
# zelvo_fuzz_targets(<function>) calls <function>(<name> SOURCES <files>... LIBS <targets>...)
# for each of them; the files are relative to fuzz/.
macro(zelvo_fuzz_targets function)
    cmake_language(CALL ${function} fuzz_block SOURCES FuzzBlock.cpp LIBS config)
    cmake_language(CALL ${function} fuzz_bitmap SOURCES FuzzBitmap.cpp LIBS config)
    cmake_language(CALL ${function} fuzz_inifile SOURCES FuzzIniFile.cpp LIBS config)
    cmake_language(CALL ${function} fuzz_rpcreply SOURCES FuzzRPCReply.cpp LIBS lan)
    cmake_language(CALL ${function} fuzz_tcprecord SOURCES FuzzTCPRecord.cpp LIBS lan)
    # The USB targets talk to the libusb test double through the binding.
    cmake_language(CALL ${function} fuzz_usbtmc SOURCES FuzzUSBTMC.cpp FuzzUsbDouble.h
                   LIBS usb usbdouble_paths)
    cmake_language(CALL ${function} fuzz_capabilities SOURCES FuzzCapabilities.cpp
                   FuzzUsbDouble.h LIBS usb usbdouble_paths)
endmacro()
