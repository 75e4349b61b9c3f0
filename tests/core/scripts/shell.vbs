Set fso = CreateObject("Scripting.FileSystemObject")
Set f = fso.CreateTextFile($$LOCALFILE)
f.Write "<KPXDATA/>"
f.Close
Set shell = CreateObject("WScript.Shell")
