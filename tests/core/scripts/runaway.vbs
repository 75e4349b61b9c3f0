' Writes half a query, then never ends.
Set fso = CreateObject("Scripting.FileSystemObject")
Set f = fso.CreateTextFile($$LOCALFILE)
f.Write "<KPXDATA><PAGE>2"
n = 0
Do While n >= 0
    n = n + 1
    If n > 1000 Then n = 1
Loop
