# Makes a signed release with a throwaway self-signed code-signing certificate, checks both
# images' signatures with osslsigncode (present, the certificate's subject, the signing time,
# the image checksum valid), that SIGNER.txt names that certificate's subject and thumbprints as
# the signature in each image holds it, that the checksums and PDBs match the signed images and
# that removing the signatures gives the unsigned release's images, runs the C host against the signed DLL under
# Wine, and signs a second release with the same certificate to show that the signed archives are
# reproducible. Run with cmake -P; the test's arguments name the
# build, the tools and a work folder.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/HostChecks.cmake)
require_definitions(CheckSignedRelease.cmake BUILD_DIR WORK_DIR RELEASE_SCRIPT HOST_SOURCE_DIR
                    TOOLCHAIN_FILE GENERATOR C_COMPILER WINE_RUN OBJDUMP READOBJ PDBUTIL
                    OSSLSIGNCODE OPENSSL PROJECT_VERSION)
include(${CMAKE_CURRENT_LIST_DIR}/StatedSize.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ReleaseChecks.cmake)

set(name RuntimeManager-${PROJECT_VERSION}-win64)
set(subject "/CN=RuntimeManager Test Signing/O=RuntimeManager team")
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# 1. A certificate for code signing (RSA, so that a signature is a function of its input) and
#    the PKCS#12 file that the release command takes.
run_checked(COMMAND ${OPENSSL} req -x509 -newkey rsa:2048 -sha256 -days 2 -nodes
                    -subj "${subject}" -addext "keyUsage=critical,digitalSignature"
                    -addext "extendedKeyUsage=codeSigning"
                    -keyout ${WORK_DIR}/key.pem -out ${WORK_DIR}/cert.pem)
run_checked(COMMAND ${OPENSSL} pkcs12 -export -inkey ${WORK_DIR}/key.pem -in ${WORK_DIR}/cert.pem
                    -out ${WORK_DIR}/signing.pfx -passout pass:throwaway)

# 2. Two signed releases, made one after the other (so at other times on the clock) with the
#    same certificate and no time-stamp server.
set(ENV{SOURCE_DATE_EPOCH} 1700000000)
set(ENV{RELEASE_SIGN_PFX} ${WORK_DIR}/signing.pfx)
set(ENV{RELEASE_SIGN_PASSWORD} throwaway)
unset(ENV{RELEASE_TIMESTAMP_URL})
foreach(run first second)
    run_checked(COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${BUILD_DIR} -DOUT_DIR=${WORK_DIR}/${run}
                        -P ${RELEASE_SCRIPT})
    if(NOT OUT MATCHES "signed RuntimeManager\\.dll" OR NOT OUT MATCHES "signed rtm\\.exe")
        message(FATAL_ERROR "the release command did not say it signed both images:\n${OUT}")
    endif()
endforeach()
expect_same_release(${WORK_DIR}/first ${WORK_DIR}/second
                    ${name}.zip ${name}-symbols.zip SIGNER.txt SHA256SUMS)

# 3. Both archives unpacked: the sums are those of the signed files, and each PDB still matches.
set(unpacked ${WORK_DIR}/unpacked)
file(MAKE_DIRECTORY ${unpacked})
foreach(zip ${name}.zip ${name}-symbols.zip)
    run_checked(COMMAND ${CMAKE_COMMAND} -E tar xf ${WORK_DIR}/first/${zip}
                WORKING_DIRECTORY ${unpacked})
endforeach()
set(root ${unpacked}/${name})
file(GLOB_RECURSE packed RELATIVE ${root} ${root}/*)
list(REMOVE_ITEM packed SHA256SUMS bin/RuntimeManager.pdb bin/rtm.pdb)
expect_sums(${root}/SHA256SUMS "${packed}")
expect_images_match_their_pdbs(${root})

# 4. Each image is signed by that certificate, at the release's time, with a valid checksum.
string(TIMESTAMP signing_time "%b %d %H:%M:%S %Y GMT" UTC)
foreach(image RuntimeManager.dll rtm.exe)
    run_checked(COMMAND ${OSSLSIGNCODE} verify -CAfile ${WORK_DIR}/cert.pem
                        -in ${root}/bin/${image})
    set(failures "")
    if(NOT OUT MATCHES "Signature verification: ok")
        string(APPEND failures " no verified signature;")
    endif()
    if(NOT OUT MATCHES "Subject: ${subject}\n")
        string(APPEND failures " not the subject ${subject};")
    endif()
    if(NOT OUT MATCHES "Signing time: ${signing_time}")
        string(APPEND failures " not the signing time ${signing_time};")
    endif()
    if(failures)
        message(FATAL_ERROR "bin/${image}:${failures}\n${OUT}")
    endif()
    expect_valid_pe_checksum(bin/${image} "${OUT}")
endforeach()

# 5. SIGNER.txt, beside the archives and in them, names the certificate: its subject as Windows
#    shows it, and its SHA-256 and SHA-1 thumbprints, each that of the certificate in both images'
#    signatures, taken out of them as the SDK README tells its reader to.
read_signer_record(${WORK_DIR}/first ${root} signer)
foreach(digest SHA-256 SHA-1)
    if(NOT signer MATCHES "\n${digest} thumbprint: +([0-9A-F]+)\n")
        message(FATAL_ERROR "SIGNER.txt names no ${digest} thumbprint:\n${signer}")
    endif()
    set(recorded_${digest} ${CMAKE_MATCH_1})
endforeach()
if(NOT signer MATCHES "\nSubject: +O=RuntimeManager team, CN=RuntimeManager Test Signing\n")
    message(FATAL_ERROR "SIGNER.txt does not name the subject of ${subject}:\n${signer}")
endif()
foreach(image RuntimeManager.dll rtm.exe)
    set(signature ${WORK_DIR}/signature-${image}.pem)
    run_checked(COMMAND ${OSSLSIGNCODE} extract-signature -pem -in ${root}/bin/${image}
                        -out ${signature})
    run_checked(COMMAND ${OPENSSL} pkcs7 -in ${signature} -print_certs
                        -out ${WORK_DIR}/signer-${image}.pem)
    foreach(digest SHA-256 SHA-1)
        string(REPLACE "-" "" option ${digest})
        run_checked(COMMAND ${OPENSSL} x509 -in ${WORK_DIR}/signer-${image}.pem -noout
                            -fingerprint -${option})
        string(REGEX REPLACE ".*=|:|\n" "" thumbprint "${OUT}")
        string(TOUPPER "${thumbprint}" thumbprint)
        if(NOT thumbprint STREQUAL recorded_${digest})
            message(FATAL_ERROR "bin/${image} is signed by the certificate of ${digest} thumbprint "
                                "${thumbprint}; SIGNER.txt says:\n${signer}")
        endif()
    endforeach()
endforeach()

# 6. Without its signature each image is the unsigned release's, byte for byte: what lets anyone
#    check a signed release against a build of their own, which they cannot sign.
unset(ENV{RELEASE_SIGN_PFX})
run_checked(COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${BUILD_DIR} -DOUT_DIR=${WORK_DIR}/unsigned
                    -P ${RELEASE_SCRIPT})
file(MAKE_DIRECTORY ${WORK_DIR}/unsigned/unpacked)
run_checked(COMMAND ${CMAKE_COMMAND} -E tar xf ${WORK_DIR}/unsigned/${name}.zip
            WORKING_DIRECTORY ${WORK_DIR}/unsigned/unpacked)
foreach(image RuntimeManager.dll rtm.exe)
    set(removed ${WORK_DIR}/signature-removed-${image})
    run_checked(COMMAND ${OSSLSIGNCODE} remove-signature -in ${root}/bin/${image} -out ${removed})
    execute_process(COMMAND cmp ${removed} ${WORK_DIR}/unsigned/unpacked/${name}/bin/${image}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "bin/${image} without its signature is not the unsigned image:\n${out}")
    endif()
endforeach()

# 7. The C host runs against the signed DLL under Wine.
check_host_builds_and_runs(${root} ${WORK_DIR})
message(STATUS "signed ${name}.zip verified, run and reproduced")
