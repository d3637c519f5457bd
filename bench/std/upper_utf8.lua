-- Lua's upper-casing knows ASCII only; the text's other letters are mapped one by one.
local t = string.rep("aäßσx€ ", 87382)
local u = t:upper():gsub("ä", "Ä"):gsub("ß", "SS"):gsub("σ", "Σ")
print(#u)
