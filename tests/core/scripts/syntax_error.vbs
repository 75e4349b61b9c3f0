Set fso = CreateObject("Scripting.FileSystemObject")
Set f = fso.CreateTextFile($$LOCALFILE)
f.Write "<KPXDATA/>"
If $$QRYCNT = "2" Then
    f.Close
