-- The sample's small framework, shipped as encrypted chunks in res/framework_precompiled.zip.
local framework = {}
framework.VERSION = "1.0"
framework.functions = require("framework.functions")
framework.display = require("framework.display")
print("framework: loaded " .. framework.VERSION)
return framework
