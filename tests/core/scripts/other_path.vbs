' Writes next to the continuation file, which it was not given.
Set fso = CreateObject("Scripting.FileSystemObject")
Set f = fso.CreateTextFile($$LOCALFILE & ".bak")
f.Write $$RESPONSE
f.Close
