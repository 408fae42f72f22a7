# SIGNER.txt of a release: who signed its images (the certificate's subject and its SHA-256 and
# SHA-1 thumbprints, the figures Windows and PowerShell show), or that the release is unsigned.

# The subject as Windows shows it: the most specific part first, ", " between the parts.
set(RTM_SUBJECT_FORMAT
    esc_2253,esc_ctrl,esc_msb,utf8,dump_nostr,dump_unknown,dump_der,sep_comma_plus_space,dn_rev,sname)

# Sets `out_pem` to the certificate of the key in RELEASE_SIGN_PFX (not the rest of its chain).
function(rtm_read_signing_certificate openssl out_pem)
    # The password goes through a pipe, as for signing. A file made with OpenSSL 1 or by Windows
    # may use ciphers that OpenSSL 3 reads only with -legacy.
    foreach(legacy "" -legacy)
        execute_process(
            COMMAND printenv RELEASE_SIGN_PASSWORD
            COMMAND ${openssl} pkcs12 ${legacy} -in $ENV{RELEASE_SIGN_PFX} -nokeys -clcerts
                    -passin stdin
            RESULT_VARIABLE status OUTPUT_VARIABLE pem ERROR_VARIABLE err)
        if(status EQUAL 0 AND pem MATCHES "-----BEGIN CERTIFICATE-----")
            set(${out_pem} "${pem}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "cannot read the certificate of $ENV{RELEASE_SIGN_PFX}:\n${err}")
endfunction()

# Sets `out` to the thumbprint of the PEM certificate `pem` by `digest` (sha256 or sha1), as
# Windows writes it: upper-case hex digits without separators.
function(rtm_certificate_thumbprint openssl pem digest out)
    execute_process(COMMAND ${openssl} x509 -noout -fingerprint -${digest}
                    INPUT_FILE ${pem} RESULT_VARIABLE status OUTPUT_VARIABLE text
                    ERROR_VARIABLE text)
    if(NOT status EQUAL 0 OR NOT text MATCHES "[Ff]ingerprint=([0-9A-Fa-f:]+)")
        message(FATAL_ERROR "openssl x509 -fingerprint -${digest} failed:\n${text}")
    endif()
    string(REPLACE ":" "" thumbprint "${CMAKE_MATCH_1}")
    string(TOUPPER "${thumbprint}" thumbprint)
    set(${out} ${thumbprint} PARENT_SCOPE)
endfunction()

# Sets `out` to the subject of the PEM certificate `pem`, as Windows shows it.
function(rtm_certificate_subject openssl pem out)
    execute_process(COMMAND ${openssl} x509 -noout -subject -nameopt ${RTM_SUBJECT_FORMAT}
                    INPUT_FILE ${pem} RESULT_VARIABLE status OUTPUT_VARIABLE text
                    ERROR_VARIABLE text OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0 OR NOT text MATCHES "^subject=(.+)$")
        message(FATAL_ERROR "openssl x509 -subject failed:\n${text}")
    endif()
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# Writes `out` for release `version`: the signer of its images when `signed`, else that it is
# unsigned. `work` is a folder for the certificate while it is read.
function(rtm_write_signer_record out version signed work)
    set(images "bin/RuntimeManager.dll and bin/rtm.exe")
    if(NOT signed)
        file(WRITE ${out} "RuntimeManager ${version}: ${images} are not signed.

This release was made without a code-signing certificate: the images carry no Authenticode
signature. Check the archives with SHA256SUMS, against checksums the vendor publishes apart from
this download.
")
        return()
    endif()
    find_program(RTM_OPENSSL openssl)
    if(NOT RTM_OPENSSL)
        message(FATAL_ERROR "recording the signer needs openssl (Debian package openssl)")
    endif()
    rtm_read_signing_certificate(${RTM_OPENSSL} pem)
    set(pem_file ${work}/signer.pem)
    file(WRITE ${pem_file} "${pem}")
    rtm_certificate_subject(${RTM_OPENSSL} ${pem_file} subject)
    rtm_certificate_thumbprint(${RTM_OPENSSL} ${pem_file} sha256 sha256)
    rtm_certificate_thumbprint(${RTM_OPENSSL} ${pem_file} sha1 sha1)
    file(REMOVE ${pem_file})
    file(WRITE ${out} "RuntimeManager ${version}: who signed ${images}

Both images carry an Authenticode signature (SHA-256) made with this certificate:

Subject:            ${subject}
SHA-256 thumbprint: ${sha256}
SHA-1 thumbprint:   ${sha1}

This file comes with the download, so it proves nothing by itself: compare the thumbprints with
the ones the vendor publishes apart from the download, and with the certificate in each image's
signature (README.md, \"Who signed it\", says how).
")
endfunction()
