' A query of blanks only.
Set fso = CreateObject("Scripting.FileSystemObject")
Set f = fso.CreateTextFile($$LOCALFILE)
f.Write "   "
f.Close
