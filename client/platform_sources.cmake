# Sources of the Windows-only client parts, relative to this folder.
set(BW_CLIENT_PLATFORM_SOURCES
)
